/*
 * Builds the table of framework template functions by wrapping each library routine in a Func that
 * checks and unpacks its arguments. The helpers in the anonymous namespace turn a wrong argument
 * kind into tmpl::ArgumentError with a fixed text. The factories build the lambdas shared by
 * several entries. function_table fills one FuncMap through the four add_ groups, whose names do
 * not overlap, then adds the two entries that capture the configuration store and the route
 * source.
 */
#include "rookery/template_funcs/function_table.hpp"

#include <limits>
#include <span>
#include <string_view>

#include "rookery/config/text.hpp"
#include "rookery/log/logger.hpp"
#include "rookery/template_funcs/comparisons.hpp"
#include "rookery/template_funcs/config_lookup.hpp"
#include "rookery/template_funcs/html_text.hpp"
#include "rookery/template_funcs/map_get.hpp"
#include "rookery/template_funcs/substr.hpp"
#include "rookery/template_funcs/time_layout.hpp"
#include "rookery/template_funcs/url_for.hpp"

namespace rookery::template_funcs {
namespace {

using value::Kind;
using value::Value;
using Args = std::span<const Value>;
using tmpl::Func;
using tmpl::FuncMap;

// index is zero-based and shown one-based: index 1 of substr gives "wrong type for argument 2 of
// substr: expected int; got ..." with the value's type name.
[[noreturn]] void wrong_type(std::string_view name, std::size_t index, std::string_view expected,
                             const Value& got) {
    throw tmpl::ArgumentError("wrong type for argument " + std::to_string(index + 1) + " of " +
                              std::string(name) + ": expected " + std::string(expected) + "; got " +
                              std::string(got.type_name()));
}

// There is no bounds check: index must be below the entry's declared count, which exec checks
// before calling.
std::string_view text_arg(std::string_view name, Args args, std::size_t index) {
    if (!args[index].is_text()) wrong_type(name, index, "string", args[index]);
    return args[index].text();
}

// A uint64 argument is accepted only up to the int64 maximum, so 2^63 reports a wrong type,
// expected "int".
std::int64_t int_arg(std::string_view name, Args args, std::size_t index) {
    auto const& v = args[index];
    if (v.kind() == Kind::int64) return v.as_int();
    if (v.kind() == Kind::uint64 &&
        v.as_uint() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(v.as_uint());
    wrong_type(name, index, "int", v);
}

const value::Time& time_arg(std::string_view name, Args args, std::size_t index) {
    if (args[index].kind() != Kind::time) wrong_type(name, index, "time.Time", args[index]);
    return args[index].time();
}

// Any two values whose to_string forms match after trimming compare equal, whatever their kinds.
bool compare(const Value& a, const Value& b) {
    using config::text::trim_space;
    return trim_space(a.to_string()) == trim_space(b.to_string());
}

// A function of one text argument that gives text.
template <class F>
Func text_function(std::string_view name, F transform) {
    return {[name, transform](Args args) { return Value(transform(text_arg(name, args, 0))); }, 1};
}

template <class F>
Func binary_comparison(F compare_two) {
    return {[compare_two](Args args) { return Value(compare_two(args[0], args[1])); }, 2};
}

// The safe-content functions build HTML around their text; escaping it keeps a quote
// in the text from ending the attribute, and a browser reads the escaped URL unchanged.
Func html_around(std::string_view name, std::string_view before, std::string_view after) {
    // assets_js with "a.js" gives <script src="a.js"></script> as HTML; only the argument is
    // escaped, and before and after are inserted verbatim.
    return {[name, before, after](Args args) {
                return Value::html(std::string(before) + tmpl::html_escape(text_arg(name, args, 0)) +
                                   std::string(after));
            },
            1};
}

void add_time_functions(FuncMap& table) {
    table["dateformat"] = {[](Args args) {
                               return Value(format_layout(time_arg("dateformat", args, 0),
                                                          text_arg("dateformat", args, 1)));
                           },
                           2};
    // date takes a date-format text, which is first turned into a layout, whereas dateformat
    // passes its second argument to format_layout as the layout itself.
    table["date"] = {[](Args args) {
                         auto const& time = time_arg("date", args, 0);
                         auto const layout = date_format_to_layout(text_arg("date", args, 1));
                         return Value(format_layout(time, layout));
                     },
                     2};
}

void add_value_functions(FuncMap& table) {
    table["compare"] = {[](Args args) { return Value(compare(args[0], args[1])); }, 2};
    table["compare_not"] = {[](Args args) { return Value(!compare(args[0], args[1])); }, 2};
    // Decides by printed form: a value counts as nil when to_string gives "<nil>". Both names
    // below share this one Func.
    Func const not_nil{[](Args args) { return Value(args[0].to_string() != "<nil>"); }, 1};
    table["not_nil"] = not_nil;
    table["not_null"] = not_nil;
    // Every argument after the first is handed to map_get as one span.
    table["map_get"] = {[](Args args) { return map_get(args[0], args.subspan(1)); }, 1, true};
}

void add_text_functions(FuncMap& table) {
    table["substr"] = {
        [](Args args) {
            return Value(substr(text_arg("substr", args, 0), int_arg("substr", args, 1),
                                int_arg("substr", args, 2)));
        },
        3};
    table["html2str"] = text_function("html2str", html_to_text);
    table["htmlquote"] = text_function("htmlquote", html_quote);
    table["htmlunquote"] = text_function("htmlunquote", html_unquote);
    // The text is marked as HTML without escaping, unlike the text of the assets functions.
    table["str2html"] = {[](Args args) { return Value::html(text_arg("str2html", args, 0)); }, 1};
    // No value of this system is a record, so no value has form fields to render.
    table["renderform"] = {[](Args) { return Value::html(""); }, 1};
    table["assets_js"] = html_around("assets_js", "<script src=\"", "\"></script>");
    table["assets_css"] = html_around("assets_css", "<link href=\"", "\" rel=\"stylesheet\" />");
}

void add_comparisons(FuncMap& table) {
    // With a single argument, args.subspan(1) is empty and eq throws "missing argument for
    // comparison".
    table["eq"] = {[](Args args) { return Value(eq(args[0], args.subspan(1))); }, 1, true};
    table["ne"] = binary_comparison(ne);
    table["lt"] = binary_comparison(lt);
    table["le"] = binary_comparison(le);
    table["gt"] = binary_comparison(gt);
    table["ge"] = binary_comparison(ge);
}

}  // namespace

FuncMap function_table(const config::ConfigStore& config, RouteViewSource routes) {
    FuncMap table;
    add_time_functions(table);
    add_value_functions(table);
    add_text_functions(table);
    add_comparisons(table);
    // The store is read at each call. args[2] passes through as the fallback whatever its kind,
    // and config_lookup decides whether it fits.
    table["config"] = {[&config](Args args) {
                           return config_lookup(config, text_arg("config", args, 0),
                                                text_arg("config", args, 1), args[2]);
                       },
                       3};
    table["urlfor"] = {[routes = std::move(routes)](Args args) {
                           auto result =
                               url_for(text_arg("urlfor", args, 0), args.subspan(1), routes());
                           // A warning is logged, not thrown: the URL from url_for is still
                           // returned.
                           if (result.warning) log::warning(*result.warning);
                           return Value(std::move(result.url));
                       },
                       1, true};
    return table;
}

}  // namespace rookery::template_funcs
