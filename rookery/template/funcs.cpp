/*
 * Implements the built-in template functions and the comparison and escaping helpers they share.
 * make_builtins fills one name-to-Func table, and each entry records the function, its argument
 * count and whether further arguments are allowed. builtins() builds that table on first use and
 * returns the same one afterwards. Every function gets its evaluated arguments as a span and
 * reports failure by throwing std::runtime_error with the text the template user sees. index and
 * slice check each index through index_arg, the six comparisons reduce to builtin_eq and
 * builtin_lt after basic_kind has classified the operands, and html, js and urlquery join their
 * operands with eval_args before escaping.
 */
#include "rookery/template/funcs.hpp"

#include <stdexcept>

#include "rookery/fmt/printf.hpp"
#include "rookery/template/escape/utf8.hpp"
#include "rookery/unicode/classes.hpp"

namespace rookery::tmpl {

using value::Kind;
using value::List;
using value::Value;

namespace {

// Comparison classes. Signed and unsigned integers stay separate so that comparisons can handle
// mixed signedness explicitly instead of by conversion.
enum class Basic { invalid, boolean, complex, integer, floating, string, unsigned_ };

// Any text kind counts as string. Everything else that is not a number or bool is invalid,
// including nil, lists, maps, times and functions.
Basic basic_kind(const Value& v) {
    switch (v.kind()) {
        case Kind::boolean:
            return Basic::boolean;
        case Kind::int64:
            return Basic::integer;
        case Kind::uint64:
            return Basic::unsigned_;
        case Kind::float64:
            return Basic::floating;
        case Kind::complex128:
            return Basic::complex;
        default:
            return v.is_text() ? Basic::string : Basic::invalid;
    }
}

// Being [[noreturn]] lets switch defaults and function ends that call it go without a return
// statement.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

const char* const bad_comparison_type = "invalid type for comparison";
const char* const bad_comparison = "incompatible types for comparison";
const char* const no_comparison = "missing argument for comparison";

// Handles only operands whose class is invalid. nil equals only nil, so nil against an empty list
// gives false rather than an error. Two times compare with Value's ==, and any other pair of equal
// kinds, such as two lists or two maps, throws as non-comparable.
bool equal_non_basic(const Value& a, const Value& b) {
    if (a.is_nil() || b.is_nil()) return a.is_nil() == b.is_nil();
    if (a.kind() != b.kind())
        fail("non-comparable types " + a.to_string() + ": " + std::string(a.type_name()) + ", " +
             std::string(b.type_name()) + ": " + b.to_string());
    if (a.kind() == Kind::time) return a == b;
    fail("non-comparable type " + b.to_string() + ": " + std::string(b.type_name()));
}

// Index into a list or string of length len; `cap` bounds the accepted value.
std::size_t index_arg(const Value& index, std::size_t cap) {
    // Only int64 and uint64 are accepted. A uint64 above the int64 range turns negative in the
    // cast and so lands in the out-of-range failure below.
    std::int64_t x = 0;
    switch (index.kind()) {
        case Kind::int64:
            x = index.as_int();
            break;
        case Kind::uint64:
            x = static_cast<std::int64_t>(index.as_uint());
            break;
        case Kind::nil:
            fail("cannot index slice/array with nil");
        default:
            fail("cannot index slice/array with type " + std::string(index.type_name()));
    }
    // The range 0..cap is inclusive, because slice may name the length itself as a bound. For a
    // 3-element list, 3 passes here; builtin_index then rejects it, while slice x 1 3 accepts it.
    if (x < 0 || static_cast<std::uint64_t>(x) > cap)
        fail("index out of range: " + std::to_string(x));
    return static_cast<std::size_t>(x);
}

// Each index applies to the result of the one before it, so index x 1 2 is x[1][2]. A list yields
// the element. A text yields the byte at that offset. A map yields the entry for a string key, or
// nil when the key is absent.
Value builtin_index(std::span<const Value> args) {
    Value item = args[0];
    if (item.is_nil()) fail("index of untyped nil");
    for (const Value& index : args.subspan(1)) {
        // item can only become nil after a step, for example a missing map key, and that case is
        // reported as a nil pointer.
        if (item.is_nil()) fail("index of nil pointer");
        if (item.kind() == Kind::list) {
            const List& l = item.list();
            std::size_t x = index_arg(index, l.size());
            if (x == l.size()) fail("reflect: slice index out of range");
            // l refers into item, so the element is copied out before item is replaced.
            Value next = l[x];
            item = std::move(next);
        } else if (item.is_text()) {
            std::string_view s = item.text();
            std::size_t x = index_arg(index, s.size());
            if (x == s.size()) fail("reflect: string index out of range");
            // The byte is read as unsigned, so a byte of 0xE9 yields 233 and not a negative
            // number.
            item = Value(static_cast<std::uint8_t>(s[x]));
        } else if (item.kind() == Kind::map) {
            if (index.is_nil()) fail("value is nil; should be of type string");
            // Only the plain string kind is a valid key. Other text kinds fail here even though
            // find takes text.
            if (index.kind() != Kind::string)
                fail("value has type " + std::string(index.type_name()) + "; should be string");
            const Value* found = item.find(index.text());
            Value next = found ? *found : Value();
            item = std::move(next);
        } else {
            fail("can't index item of type " + std::string(item.type_name()));
        }
    }
    return item;
}

// Takes up to three indexes, which default to 0, len and len. Each must lie in 0..len and they
// must not decrease. A text keeps its kind through Value::content and refuses a third index. For a
// list, the third index is only checked against the second; the result holds elements idx[0] up to
// idx[1]. Example: slice "hello" 1 3 gives idx {1,3,5} and the result "el".
Value builtin_slice(std::span<const Value> args) {
    const Value& item = args[0];
    if (item.is_nil()) fail("slice of untyped nil");
    std::span<const Value> indexes = args.subspan(1);
    if (indexes.size() > 3) fail("too many slice indexes: " + std::to_string(indexes.size()));
    std::size_t len = 0;
    if (item.is_text()) {
        if (indexes.size() == 3) fail("cannot 3-index slice a string");
        len = item.text().size();
    } else if (item.kind() == Kind::list) {
        len = item.list().size();
    } else {
        fail("can't slice item of type " + std::string(item.type_name()));
    }
    // slice x alone returns everything, and slice x 2 gives {2, len, len}.
    std::size_t idx[3] = {0, len, len};
    for (std::size_t i = 0; i < indexes.size(); ++i) idx[i] = index_arg(indexes[i], len);
    if (idx[0] > idx[1])
        fail("invalid slice index: " + std::to_string(idx[0]) + " > " + std::to_string(idx[1]));
    if (indexes.size() == 3 && idx[1] > idx[2])
        fail("invalid slice index: " + std::to_string(idx[1]) + " > " + std::to_string(idx[2]));
    if (item.is_text())
        return Value::content(item.kind(), item.text().substr(idx[0], idx[1] - idx[0]));
    const List& l = item.list();
    return Value(List(l.begin() + static_cast<std::ptrdiff_t>(idx[0]),
                      l.begin() + static_cast<std::ptrdiff_t>(idx[1])));
}

// Texts are measured in bytes, not characters, so a two-byte UTF-8 character counts as 2.
Value builtin_len(std::span<const Value> args) {
    const Value& item = args[0];
    switch (item.kind()) {
        // What the engine reports for a missing value.
        case Kind::nil:
            fail("reflect: call of reflect.Value.Type on zero Value");
        case Kind::list:
            return Value(static_cast<std::int64_t>(item.list().size()));
        case Kind::map:
            return Value(static_cast<std::int64_t>(item.map().size()));
        default:
            if (item.is_text()) return Value(static_cast<std::int64_t>(item.text().size()));
            fail("len of type " + std::string(item.type_name()));
    }
}

// The operands as one text, as html, js and urlquery take them: a lone text
// as it is, otherwise printed, with no value shown as "<no value>".
std::string eval_args(std::span<const Value> args) {
    // A single plain string passes through without printing. Other text kinds and all other
    // operands go through fmt::sprint.
    if (args.size() == 1 && args[0].kind() == Kind::string) return std::string(args[0].text());
    bool any_nil = false;
    for (const Value& a : args) any_nil = any_nil || a.is_nil();
    if (!any_nil) return fmt::sprint(args);
    // The copy is made only when some operand is nil, so the usual case builds no vector.
    std::vector<Value> printable(args.begin(), args.end());
    for (Value& a : printable)
        if (a.is_nil()) a = Value("<no value>");
    return fmt::sprint(printable);
}

// n is fixed_args. A variadic function takes at least n arguments, a fixed one exactly n.
Func fixed(value::Function f, std::size_t n) { return Func{std::move(f), n, false}; }
Func variadic(value::Function f, std::size_t n) { return Func{std::move(f), n, true}; }

FuncMap make_builtins() {
    FuncMap m;
    // Returns the first falsy operand itself, not a bool. When all are truthy it returns the last
    // one, so and 1 0 2 gives 0. The minimum of 1 argument guarantees that args.back() exists.
    m["and"] = variadic(
        [](std::span<const Value> args) {
            for (const Value& a : args)
                if (!a.truth()) return a;
            return args.back();
        },
        1);
    // Returns the first truthy operand, or the last one when none is truthy, so or 0 "" gives "".
    m["or"] = variadic(
        [](std::span<const Value> args) {
            for (const Value& a : args)
                if (a.truth()) return a;
            return args.back();
        },
        1);
    m["not"] = fixed([](std::span<const Value> args) { return Value(!args[0].truth()); }, 1);
    m["len"] = fixed(builtin_len, 1);
    m["index"] = variadic(builtin_index, 1);
    m["slice"] = variadic(builtin_slice, 1);
    m["print"] = variadic([](std::span<const Value> args) { return Value(fmt::sprint(args)); }, 0);
    m["println"] =
        variadic([](std::span<const Value> args) { return Value(fmt::sprintln(args)); }, 0);
    m["printf"] = variadic(
        [](std::span<const Value> args) {
            return Value(fmt::sprintf(args[0].text(), args.subspan(1)));
        },
        1);
    // Exec checks these declared types before the call, which is what lets the lambda read
    // args[0].text() unchecked.
    m["printf"].params = {Param::string, Param::any};
    m["html"] = variadic(
        [](std::span<const Value> args) { return Value(html_escape(eval_args(args))); }, 0);
    m["js"] =
        variadic([](std::span<const Value> args) { return Value(js_escape(eval_args(args))); }, 0);
    m["urlquery"] = variadic(
        [](std::span<const Value> args) { return Value(query_escape(eval_args(args))); }, 0);
    // exec calls the callee itself (it needs the callee's name for errors);
    // this entry gives the name its arity.
    m["call"] = variadic(
        [](std::span<const Value> args) {
            // args[0] is the callee. The rest are passed through unchanged as its arguments.
            if (args[0].kind() != Kind::function) fail("call of nil");
            return args[0].function()(args.subspan(1));
        },
        1);
    // Variadic: eq a b c is true when a equals b or equals c.
    m["eq"] = variadic(
        [](std::span<const Value> args) { return Value(builtin_eq(args[0], args.subspan(1))); }, 1);
    m["ne"] = fixed(
        [](std::span<const Value> args) { return Value(!builtin_eq(args[0], args.subspan(1))); },
        2);
    m["lt"] =
        fixed([](std::span<const Value> args) { return Value(builtin_lt(args[0], args[1])); }, 2);
    // Built from lt and eq, so operands that either of them rejects make le throw as well.
    m["le"] = fixed(
        [](std::span<const Value> args) {
            return Value(builtin_lt(args[0], args[1]) || builtin_eq(args[0], args.subspan(1)));
        },
        2);
    // gt is the negation of le, and ge the negation of lt. Both therefore throw in the same cases
    // as the helpers they use.
    m["gt"] = fixed(
        [](std::span<const Value> args) {
            bool le = builtin_lt(args[0], args[1]) || builtin_eq(args[0], args.subspan(1));
            return Value(!le);
        },
        2);
    m["ge"] =
        fixed([](std::span<const Value> args) { return Value(!builtin_lt(args[0], args[1])); }, 2);
    return m;
}

}  // namespace

// Compares a against each value in others and returns true at the first match. When the classes
// differ, signed and unsigned integers compare by value, and a negative signed value never equals
// any unsigned one: eq -1 with the largest uint64 is false, not a wrapped match. Any other class
// mismatch throws, unless one side is nil; that pair counts as unequal.
bool builtin_eq(const Value& a, std::span<const Value> others) {
    if (others.empty()) fail(no_comparison);
    Basic k1 = basic_kind(a);
    for (const Value& b : others) {
        Basic k2 = basic_kind(b);
        bool truth = false;
        if (k1 != k2) {
            // Integers compare across signedness.
            if (k1 == Basic::integer && k2 == Basic::unsigned_)
                truth = a.as_int() >= 0 && static_cast<std::uint64_t>(a.as_int()) == b.as_uint();
            else if (k1 == Basic::unsigned_ && k2 == Basic::integer)
                truth = b.as_int() >= 0 && a.as_uint() == static_cast<std::uint64_t>(b.as_int());
            else if (!a.is_nil() && !b.is_nil())
                fail(bad_comparison);
        } else {
            switch (k1) {
                case Basic::boolean:
                    truth = a.as_bool() == b.as_bool();
                    break;
                case Basic::complex:
                    truth = a.as_complex() == b.as_complex();
                    break;
                case Basic::floating:
                    truth = a.as_double() == b.as_double();
                    break;
                case Basic::integer:
                    truth = a.as_int() == b.as_int();
                    break;
                case Basic::string:
                    truth = a.text() == b.text();
                    break;
                case Basic::unsigned_:
                    truth = a.as_uint() == b.as_uint();
                    break;
                case Basic::invalid:
                    truth = equal_non_basic(a, b);
                    break;
            }
        }
        if (truth) return true;
    }
    return false;
}

// Both operands must have a valid class. Mixed signed and unsigned integers compare by value: a
// negative int64 is less than every uint64. An unsigned a is less than a signed b only when b is
// non-negative and larger.
bool builtin_lt(const Value& a, const Value& b) {
    Basic k1 = basic_kind(a);
    if (k1 == Basic::invalid) fail(bad_comparison_type);
    Basic k2 = basic_kind(b);
    if (k2 == Basic::invalid) fail(bad_comparison_type);
    if (k1 != k2) {
        if (k1 == Basic::integer && k2 == Basic::unsigned_)
            return a.as_int() < 0 || static_cast<std::uint64_t>(a.as_int()) < b.as_uint();
        if (k1 == Basic::unsigned_ && k2 == Basic::integer)
            return b.as_int() >= 0 && a.as_uint() < static_cast<std::uint64_t>(b.as_int());
        fail(bad_comparison);
    }
    switch (k1) {
        // Booleans and complex numbers have equality but no order.
        case Basic::boolean:
        case Basic::complex:
            fail(bad_comparison_type);
        case Basic::floating:
            return a.as_double() < b.as_double();
        case Basic::integer:
            return a.as_int() < b.as_int();
        case Basic::string:
            return a.text() < b.text();
        case Basic::unsigned_:
            return a.as_uint() < b.as_uint();
        case Basic::invalid:
            break;
    }
    fail(bad_comparison_type);
}

// Replaces the five characters that matter in markup with entities and a NUL byte with a fixed
// three-byte sequence. All other bytes, including non-ASCII ones, are copied unchanged. The
// reserve is only a lower bound, because escapes lengthen the output.
std::string html_escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '"':
                out += "&#34;";
                break;
            case '\'':
                out += "&#39;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\0':
                out += "\xEF\xBF\xBD";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string js_escape(std::string_view s) {
    static constexpr std::string_view hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '\\':
                out += "\\\\";
                continue;
            case '\'':
                out += "\\'";
                continue;
            case '"':
                out += "\\\"";
                continue;
            case '<':
                out += "\\u003C";
                continue;
            case '>':
                out += "\\u003E";
                continue;
            case '&':
                out += "\\u0026";
                continue;
            case '=':
                out += "\\u003D";
                continue;
            default:
                break;
        }
        if (c < ' ') {
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
            continue;
        }
        // Other ASCII bytes pass unchanged, because the characters that need escaping were handled
        // by the switch above.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        // Beyond ASCII only printable characters pass. A byte that starts no
        // valid sequence passes alone, so the bytes after it are still seen
        // (a quote behind a stray lead byte is escaped).
        const auto [r, width] = escape::utf8::decode(s, i);
        if (unicode::is_print(r) || (r == escape::utf8::rune_error && width == 1)) {
            out.append(s.substr(i, width));
        } else {
            // Outside the BMP a \u escape holds a UTF-16 unit, so such a
            // character is written as its surrogate pair.
            auto append_unit = [&](char32_t unit) {
                out += "\\u";
                for (int shift = 12; shift >= 0; shift -= 4)
                    out.push_back(hex[(unit >> shift) & 0xF]);
            };
            if (r < 0x10000) {
                append_unit(r);
            } else {
                // The standard surrogate split. For r = 0x1F600, r - 0x10000 = 0xF600, so the high
                // unit is 0xD800 + 0x3D = 0xD83D and the low unit is 0xDC00 + 0x200 = 0xDE00.
                append_unit(0xD800 + ((r - 0x10000) >> 10));
                append_unit(0xDC00 + ((r - 0x10000) & 0x3FF));
            }
        }
        // Together with the loop's ++i, this moves past the whole sequence. A stray byte has width
        // 1 and adds nothing.
        i += width - 1;
    }
    return out;
}

// ASCII letters, digits and "-_.~" pass unchanged. A space becomes "+", and every other byte,
// including each byte of a multibyte character, becomes %XX in uppercase hex. Example: "a b&"
// becomes "a+b%26".
std::string query_escape(std::string_view s) {
    static constexpr std::string_view hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(ch);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

// The local static is built once, on the first call; the language runs that initialization only
// once even if several threads make the first call together.
const FuncMap& builtins() {
    static const FuncMap table = make_builtins();
    return table;
}

}  // namespace rookery::tmpl
