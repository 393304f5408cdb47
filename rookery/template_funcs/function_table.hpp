#pragma once
#include "rookery/config/config_store.hpp"
#include "rookery/template/funcs.hpp"
#include "rookery/template_funcs/route_view.hpp"

namespace rookery::template_funcs {

// The framework's 23 template functions: "dateformat", "date", "compare", "compare_not",
// "not_nil", "not_null", "substr", "html2str", "str2html", "htmlquote", "htmlunquote",
// "renderform", "assets_js", "assets_css", "config", "map_get", "eq", "ne", "lt", "le",
// "gt", "ge" and "urlfor". Every template set is parsed with this table, whose entries
// take precedence over the template language's own functions of the same name.
//
// "config" reads config, and "urlfor" calls routes, at each call, so the table can be
// built during start-up before either is complete; config must outlive the table.
// "urlfor" logs its warnings through rookery::log::warning. The functions keep no state:
// the table may be called from any number of threads at once.
//
// Each entry declares its argument count for exec to check. An argument of the wrong
// kind throws tmpl::ArgumentError, e.g. "wrong type for argument 1 of substr: expected
// string; got int"; the functions' own failures ("incompatible types for comparison",
// "defaultVal type must be a String if the returnType is a String", ...) are other
// exceptions, which exec shows after "error calling NAME: ".
tmpl::FuncMap function_table(const config::ConfigStore& config, RouteViewSource routes);

}  // namespace rookery::template_funcs
