#include "rookery/template/escape/funcs.hpp"

#include <map>

#include "rookery/fmt/printf.hpp"
#include "rookery/template/escape/css.hpp"
#include "rookery/template/escape/html.hpp"
#include "rookery/template/escape/js.hpp"
#include "rookery/template/escape/url.hpp"

namespace rookery::tmpl::escape {
namespace {

using value::Kind;
using value::Value;

Content content_of(Kind k) {
    switch (k) {
        case Kind::html:
            return Content::html;
        case Kind::html_attr:
            return Content::html_attr;
        case Kind::js:
            return Content::js;
        case Kind::js_str:
            return Content::js_str;
        case Kind::css:
            return Content::css;
        case Kind::url:
            return Content::url;
        case Kind::srcset:
            return Content::srcset;
        default:
            return Content::plain;
    }
}

using StringEscaper = std::string (*)(std::string_view, Content);

value::Function wrap(StringEscaper f) {
    return [f](std::span<const Value> args) -> Value {
        // The common case, one text, is escaped without a copy, and a plain
        // text the escaper leaves alone is handed on as it came (no new Value).
        if (args.size() == 1 && args[0].is_text()) {
            const std::string_view in = args[0].text();
            std::string out = f(in, content_of(args[0].kind()));
            if (args[0].kind() == Kind::string && out == in) return args[0];
            return Value(std::move(out));
        }
        const Stringified s = stringify(args);
        return Value(f(s.text, s.kind));
    };
}

using IntoEscaper = bool (*)(std::string_view, Content, std::string&);

// The escapers that run on most actions (element text, attributes, URLs)
// write into a reused per-thread buffer and hand a plain text they leave
// alone on as it came, so the common action allocates nothing here.
value::Function wrap_into(IntoEscaper f) {
    return [f](std::span<const Value> args) -> Value {
        thread_local std::string buffer;
        buffer.clear();
        if (args.size() == 1 && args[0].is_text()) {
            const std::string_view in = args[0].text();
            if (f(in, content_of(args[0].kind()), buffer)) return Value(std::string_view(buffer));
            return args[0].kind() == Kind::string ? args[0] : Value(in);
        }
        const Stringified s = stringify(args);
        if (f(s.text, s.kind, buffer)) return Value(std::string_view(buffer));
        return Value(s.text);
    };
}

// The text filters (see Func::text_filter) of the escapers above: the same
// text as the wrapped function gives for one text argument, without a Value.
template <IntoEscaper F>
bool filter_into(std::string_view s, Kind k, std::string& out) {
    return F(s, content_of(k), out);
}

template <StringEscaper F>
bool filter(std::string_view s, Kind k, std::string& out) {
    out += F(s, content_of(k));
    return true;
}

template <std::string (*F)(std::string_view)>
bool filter_plain(std::string_view s, Kind, std::string& out) {
    out += F(s);
    return true;
}

bool filter_comment(std::string_view, Kind, std::string&) { return true; }

// {{html a b}} is rewritten to {{_eval_args_ a b | html}} so that the
// predefined escaper can merge with the contextual ones; this prints the
// arguments as the predefined escaper would have.
Value eval_args(std::span<const Value> args) {
    if (args.size() == 1 && args[0].kind() == Kind::string) return args[0];
    return Value(fmt::sprint(args));
}

}  // namespace

TextFilter escaper_text_filter(std::string_view name) {
    static const std::map<std::string_view, TextFilter> filters{
        {"_html_template_attrescaper", filter_into<attr_escape_into>},
        {"_html_template_commentescaper", filter_comment},
        {"_html_template_cssescaper", filter<css_escape>},
        {"_html_template_cssvaluefilter", filter<css_value_filter>},
        {"_html_template_htmlnamefilter", filter<html_name_filter>},
        {"_html_template_htmlescaper", filter_into<html_escape_into>},
        {"_html_template_jsregexpescaper", filter_plain<js_regexp_escape>},
        {"_html_template_jsstrescaper", filter<js_str_escape>},
        {"_html_template_jstmpllitescaper", filter_plain<js_tmpl_lit_escape>},
        {"_html_template_nospaceescaper", filter_into<nospace_escape_into>},
        {"_html_template_rcdataescaper", filter_into<rcdata_escape_into>},
        {"_html_template_srcsetescaper", filter<srcset_filter_and_escape>},
        {"_html_template_urlescaper", filter_into<url_escape_into>},
        {"_html_template_urlfilter", filter_into<url_filter_into>},
        {"_html_template_urlnormalizer", filter_into<url_normalize_into>},
    };
    auto it = filters.find(name);
    return it == filters.end() ? nullptr : it->second;
}

Stringified stringify(std::span<const Value> args) {
    if (args.size() == 1 && args[0].is_text())
        return {std::string(args[0].text()), content_of(args[0].kind())};
    // Nil arguments are skipped rather than printed as "<nil>".
    if (args.size() == 1)
        return {args[0].is_nil() ? std::string() : fmt::sprint(args), Content::plain};
    std::vector<Value> present;
    present.reserve(args.size());
    for (const Value& a : args)
        if (!a.is_nil()) present.push_back(a);
    return {fmt::sprint(present), Content::plain};
}

const std::vector<std::pair<std::string, value::Function>>& escaper_functions() {
    static const std::vector<std::pair<std::string, value::Function>> table{
        {"_html_template_attrescaper", wrap_into(attr_escape_into)},
        {"_html_template_commentescaper",
         [](std::span<const Value>) -> Value { return Value(""); }},
        {"_html_template_cssescaper", wrap(css_escape)},
        {"_html_template_cssvaluefilter", wrap(css_value_filter)},
        {"_html_template_htmlnamefilter", wrap(html_name_filter)},
        {"_html_template_htmlescaper", wrap_into(html_escape_into)},
        {"_html_template_jsregexpescaper",
         [](std::span<const Value> args) -> Value {
             return Value(js_regexp_escape(stringify(args).text));
         }},
        {"_html_template_jsstrescaper", wrap(js_str_escape)},
        {"_html_template_jstmpllitescaper",
         [](std::span<const Value> args) -> Value {
             return Value(js_tmpl_lit_escape(stringify(args).text));
         }},
        {"_html_template_jsvalescaper",
         [](std::span<const Value> args) -> Value { return Value(js_val_escape(args)); }},
        {"_html_template_nospaceescaper", wrap_into(nospace_escape_into)},
        {"_html_template_rcdataescaper", wrap_into(rcdata_escape_into)},
        {"_html_template_srcsetescaper", wrap(srcset_filter_and_escape)},
        {"_html_template_urlescaper", wrap_into(url_escape_into)},
        {"_html_template_urlfilter", wrap_into(url_filter_into)},
        {"_html_template_urlnormalizer", wrap_into(url_normalize_into)},
        {"_eval_args_", eval_args},
    };
    return table;
}

}  // namespace rookery::tmpl::escape
