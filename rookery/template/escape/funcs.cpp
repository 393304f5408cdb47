#include "rookery/template/escape/funcs.hpp"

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
    case Kind::html: return Content::html;
    case Kind::html_attr: return Content::html_attr;
    case Kind::js: return Content::js;
    case Kind::js_str: return Content::js_str;
    case Kind::css: return Content::css;
    case Kind::url: return Content::url;
    case Kind::srcset: return Content::srcset;
    default: return Content::plain;
    }
}

using StringEscaper = std::string (*)(std::string_view, Content);

value::Function wrap(StringEscaper f) {
    return [f](std::span<const Value> args) -> Value {
        // The common case, one text, is escaped without a copy.
        if (args.size() == 1 && args[0].is_text())
            return Value(f(args[0].text(), content_of(args[0].kind())));
        const Stringified s = stringify(args);
        return Value(f(s.text, s.kind));
    };
}

// {{html a b}} is rewritten to {{_eval_args_ a b | html}} so that the
// predefined escaper can merge with the contextual ones; this prints the
// arguments as the predefined escaper would have.
Value eval_args(std::span<const Value> args) {
    if (args.size() == 1 && args[0].kind() == Kind::string)
        return args[0];
    return Value(fmt::sprint(args));
}

}  // namespace

Stringified stringify(std::span<const Value> args) {
    if (args.size() == 1 && args[0].is_text())
        return {std::string(args[0].text()), content_of(args[0].kind())};
    // Nil arguments are skipped rather than printed as "<nil>".
    std::vector<Value> present;
    present.reserve(args.size());
    for (const Value& a : args)
        if (!a.is_nil())
            present.push_back(a);
    return {fmt::sprint(present), Content::plain};
}

const std::vector<std::pair<std::string, value::Function>>& escaper_functions() {
    static const std::vector<std::pair<std::string, value::Function>> table{
        {"_html_template_attrescaper", wrap(attr_escape)},
        {"_html_template_commentescaper",
         [](std::span<const Value>) -> Value { return Value(""); }},
        {"_html_template_cssescaper", wrap(css_escape)},
        {"_html_template_cssvaluefilter", wrap(css_value_filter)},
        {"_html_template_htmlnamefilter", wrap(html_name_filter)},
        {"_html_template_htmlescaper", wrap(html_escape)},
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
        {"_html_template_nospaceescaper", wrap(nospace_escape)},
        {"_html_template_rcdataescaper", wrap(rcdata_escape)},
        {"_html_template_srcsetescaper", wrap(srcset_filter_and_escape)},
        {"_html_template_urlescaper", wrap(url_escape)},
        {"_html_template_urlfilter", wrap(url_filter)},
        {"_html_template_urlnormalizer", wrap(url_normalize)},
        {"_eval_args_", eval_args},
    };
    return table;
}

}  // namespace rookery::tmpl::escape
