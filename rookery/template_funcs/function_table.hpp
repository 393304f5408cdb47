#pragma once
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "rookery/config/config_store.hpp"
#include "rookery/template_funcs/route_view.hpp"
#include "rookery/value/value.hpp"

namespace rookery::template_funcs {

// Template function name to function. Each function takes the call's arguments and
// returns its result, or throws an exception whose what() is the failure's text, which
// makes the template's execution fail.
using FunctionTable = std::map<std::string, value::Function, std::less<>>;

// A call with the wrong number or kinds of arguments, for example
// "wrong number of args for substr: want 3 got 2" or
// "wrong type for argument 1 of substr: expected string; got int".
class ArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The framework's 23 template functions: "dateformat", "date", "compare", "compare_not",
// "not_nil", "not_null", "substr", "html2str", "str2html", "htmlquote", "htmlunquote",
// "renderform", "assets_js", "assets_css", "config", "map_get", "eq", "ne", "lt", "le",
// "gt", "ge" and "urlfor". Every template set is parsed with this table, whose entries
// take precedence over the template language's own functions of the same name.
//
// config is read by "config" at each call and routes by "urlfor" at each call (through
// the log's warning for a malformed call), so the table can be built during start-up
// before either is complete; both must outlive the table. The functions keep no state:
// the table may be called from any number of threads at once.
FunctionTable function_table(const config::ConfigStore& config, RouteViewSource routes);

}  // namespace rookery::template_funcs
