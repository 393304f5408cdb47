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

void want_args(std::string_view name, Args args, std::size_t count) {
    if (args.size() != count)
        throw ArgumentError("wrong number of args for " + std::string(name) + ": want " +
                            std::to_string(count) + " got " + std::to_string(args.size()));
}

void want_at_least(std::string_view name, Args args, std::size_t count) {
    if (args.size() < count)
        throw ArgumentError("wrong number of args for " + std::string(name) + ": want at least " +
                            std::to_string(count) + " got " + std::to_string(args.size()));
}

[[noreturn]] void wrong_type(std::string_view name, std::size_t index, std::string_view expected,
                             const Value& got) {
    throw ArgumentError("wrong type for argument " + std::to_string(index + 1) + " of " +
                        std::string(name) + ": expected " + std::string(expected) + "; got " +
                        std::string(got.type_name()));
}

std::string_view text_arg(std::string_view name, Args args, std::size_t index) {
    if (!args[index].is_text()) wrong_type(name, index, "string", args[index]);
    return args[index].text();
}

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

// The safe-content functions build HTML around their text; escaping it keeps a quote
// in the text from ending the attribute, and a browser reads the escaped URL unchanged.
std::string attribute_text(std::string_view text) {
    std::string out;
    for (char const c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&#34;"; break;
            case '\'': out += "&#39;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

bool compare(const Value& a, const Value& b) {
    using config::text::trim_space;
    return trim_space(a.to_string()) == trim_space(b.to_string());
}

// Wraps a function of one text argument that gives text.
template <class F>
value::Function text_function(std::string_view name, F transform) {
    return [name, transform](Args args) {
        want_args(name, args, 1);
        return Value(transform(text_arg(name, args, 0)));
    };
}

template <class F>
value::Function binary_comparison(std::string_view name, F compare_two) {
    return [name, compare_two](Args args) {
        want_args(name, args, 2);
        return Value(compare_two(args[0], args[1]));
    };
}

void add_time_functions(FunctionTable& table) {
    table["dateformat"] = [](Args args) {
        want_args("dateformat", args, 2);
        return Value(format_layout(time_arg("dateformat", args, 0), text_arg("dateformat", args, 1)));
    };
    table["date"] = [](Args args) {
        want_args("date", args, 2);
        auto const& time = time_arg("date", args, 0);
        return Value(format_layout(time, date_format_to_layout(text_arg("date", args, 1))));
    };
}

void add_value_functions(FunctionTable& table) {
    table["compare"] = [](Args args) {
        want_args("compare", args, 2);
        return Value(compare(args[0], args[1]));
    };
    table["compare_not"] = [](Args args) {
        want_args("compare_not", args, 2);
        return Value(!compare(args[0], args[1]));
    };
    auto const not_nil = [](std::string_view name) {
        return [name](Args args) {
            want_args(name, args, 1);
            return Value(args[0].to_string() != "<nil>");
        };
    };
    table["not_nil"] = not_nil("not_nil");
    table["not_null"] = not_nil("not_null");
    table["map_get"] = [](Args args) {
        want_at_least("map_get", args, 1);
        return map_get(args[0], args.subspan(1));
    };
}

void add_text_functions(FunctionTable& table) {
    table["substr"] = [](Args args) {
        want_args("substr", args, 3);
        return Value(substr(text_arg("substr", args, 0), int_arg("substr", args, 1),
                            int_arg("substr", args, 2)));
    };
    table["html2str"] = text_function("html2str", html_to_text);
    table["htmlquote"] = text_function("htmlquote", html_quote);
    table["htmlunquote"] = text_function("htmlunquote", html_unquote);
    table["str2html"] = [](Args args) {
        want_args("str2html", args, 1);
        return Value::html(text_arg("str2html", args, 0));
    };
    // No value of this system is a record, so no value has form fields to render.
    table["renderform"] = [](Args args) {
        want_args("renderform", args, 1);
        return Value::html("");
    };
    table["assets_js"] = [](Args args) {
        want_args("assets_js", args, 1);
        return Value::html("<script src=\"" + attribute_text(text_arg("assets_js", args, 0)) +
                           "\"></script>");
    };
    table["assets_css"] = [](Args args) {
        want_args("assets_css", args, 1);
        return Value::html("<link href=\"" + attribute_text(text_arg("assets_css", args, 0)) +
                           "\" rel=\"stylesheet\" />");
    };
}

void add_comparisons(FunctionTable& table) {
    table["eq"] = [](Args args) {
        want_at_least("eq", args, 1);
        return Value(eq(args[0], args.subspan(1)));
    };
    table["ne"] = binary_comparison("ne", ne);
    table["lt"] = binary_comparison("lt", lt);
    table["le"] = binary_comparison("le", le);
    table["gt"] = binary_comparison("gt", gt);
    table["ge"] = binary_comparison("ge", ge);
}

}  // namespace

FunctionTable function_table(const config::ConfigStore& config, RouteViewSource routes) {
    FunctionTable table;
    add_time_functions(table);
    add_value_functions(table);
    add_text_functions(table);
    add_comparisons(table);
    table["config"] = [&config](Args args) {
        want_args("config", args, 3);
        return config_lookup(config, text_arg("config", args, 0), text_arg("config", args, 1),
                             args[2]);
    };
    table["urlfor"] = [routes = std::move(routes)](Args args) {
        want_at_least("urlfor", args, 1);
        auto result = url_for(text_arg("urlfor", args, 0), args.subspan(1), routes());
        if (result.warning) log::warning(*result.warning);
        return Value(std::move(result.url));
    };
    return table;
}

}  // namespace rookery::template_funcs
