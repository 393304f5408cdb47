#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "rookery/value/value.hpp"

namespace rookery::tmpl {

// The type a function declares for a parameter. Exec checks an argument
// against it before the call, with the engine's texts: a constant of another
// type is "expected string; found 3" ("expected integer", "expected bool",
// "expected float"), the constant nil "cannot assign nil to string", a
// missing value "invalid value; expected string", any other value of another
// kind "wrong type for value; expected string; got int". Types: string (the
// plain text kind only), int (signed integers), bool, float64, time.Time.
enum class Param : unsigned char { any, string, integer, boolean, float64, time };

// A function that templates call by name. Exec checks the argument count
// before the call: exactly fixed_args, or at least fixed_args when variadic
// (failing with "wrong number of args for NAME: want 2 got 3" or "... want at
// least 1 got 0"), then the argument types that params declares (params[i]
// for argument i; when variadic and params is longer than fixed_args, its
// last entry is the type of every further argument; undeclared ones are of
// any type). The function gets the evaluated arguments, the value piped in
// last; it returns its result or throws:
//   - ArgumentError: an argument it cannot take; the message shows as it is
//     ("wrong type for value; expected string; got int");
//   - any other std::exception: the call failed; the message shows as
//     "error calling NAME: MESSAGE".
// A function may be called from many threads at once. A missing value (a key
// the map lacks) and the constant nil both arrive as Value::nil() at a
// parameter of any type.
// text_filter, when set, is a faster form of call for one text argument
// piped in: it appends to out the text of the string Value that call would
// return for a text of that kind and reports true, or reports false (out
// untouched) when that text is the argument's own. It must not throw but
// where call would, and a function with it must accept one argument of any
// type. Exec uses it where the result goes straight to the output (the
// escapers at the end of an action), so that no Value is made per call.
using TextFilter = bool (*)(std::string_view text, value::Kind kind, std::string& out);

struct Func {
    value::Function call;
    std::size_t fixed_args = 0;
    bool variadic = false;
    std::vector<Param> params = {};
    TextFilter text_filter = nullptr;
};

// Name -> function. The table a set is parsed with takes precedence over the
// built-ins of the same name.
using FuncMap = std::map<std::string, Func, std::less<>>;

class ArgumentError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The built-in functions: and, or, not, len, index, slice, print, printf,
// println, html, js, urlquery, call, eq, ne, lt, le, gt, ge. "and" and "or"
// are evaluated by exec itself (they stop at the first deciding argument);
// their entries here serve calls through "call" and arity checks.
const FuncMap& builtins();

// Comparison and escaping helpers the built-ins use, for other function tables
// that want the same rules.
// Throws std::runtime_error "invalid type for comparison", "incompatible types
// for comparison" or "missing argument for comparison".
bool builtin_eq(const value::Value& a, std::span<const value::Value> others);
bool builtin_lt(const value::Value& a, const value::Value& b);
std::string html_escape(std::string_view s);
// The "js" function: "\", quotes, "<", ">", "&", "=" and control characters
// escaped, and every character beyond ASCII that is not printable
// (unicode::is_print) written as "\uXXXX", a surrogate pair beyond the BMP.
// Bytes of invalid UTF-8 pass one at a time.
std::string js_escape(std::string_view s);
std::string query_escape(std::string_view s);

}  // namespace rookery::tmpl
