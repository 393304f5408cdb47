#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rookery/template/escape/error.hpp"

namespace rookery::tmpl::escape {

// Where an HTML reader stands after some prefix of a page. The escaping pass
// computes one before and after every node of a template; the state decides
// which escapers an action gets, the other fields refine it. Enumerator order
// and the printed names are the ones error texts and derived template names
// carry, so they never change.
enum class State : std::uint8_t {
    text,               // element text, outside any tag
    tag,                // inside a tag, before an attribute name
    attr_name,          // inside an attribute name
    after_name,         // after an attribute name, before any "="
    before_value,       // after "=", before the value's first byte
    html_cmt,           // inside <!-- -->; template text there is dropped
    rcdata,             // inside <textarea> or <title>
    attr,               // inside a plain attribute value
    url,                // inside a URL-typed attribute value
    srcset,             // inside a srcset attribute value
    js,                 // JavaScript outside literals and comments
    js_dq_str,          // inside a "..." JS string
    js_sq_str,          // inside a '...' JS string
    js_tmpl_lit,        // inside a `...` JS template literal
    js_regexp,          // inside a /.../ JS regular expression literal
    js_block_cmt,       // inside a /* */ JS comment
    js_line_cmt,        // inside a // JS comment
    js_html_open_cmt,   // after a JS "<!--" up to the end of its line
    js_html_close_cmt,  // after a JS "-->" up to the end of its line
    css,                // CSS outside strings, urls and comments
    css_dq_str,         // inside a "..." CSS string
    css_sq_str,         // inside a '...' CSS string
    css_dq_url,         // inside url("...")
    css_sq_url,         // inside url('...')
    css_url,            // inside an unquoted url(...)
    css_block_cmt,      // inside a /* */ CSS comment
    css_line_cmt,       // inside a // CSS comment
    error,              // the template cannot be escaped; Context::err says why
    dead,               // unreachable, after a {{break}} or {{continue}}
};

// Which byte ends the attribute value the reader stands in.
enum class Delim : std::uint8_t {
    none,  // not in an attribute value
    double_quote,
    single_quote,
    space_or_tag_end,  // an unquoted value
};

// Where in a URL the reader stands.
enum class UrlPart : std::uint8_t {
    none,           // at the start, where a scheme could still be written
    pre_query,      // past the start but before any "?" or "#"
    query_or_frag,  // after "?" or "#"
    unknown,        // branches joined that disagree
};

// Whether a "/" in JavaScript would start a regular expression or divide.
enum class JsCtx : std::uint8_t {
    regexp,
    div_op,
    unknown,
};

// What kind of value the attribute being read holds.
enum class Attr : std::uint8_t {
    none,
    script,       // an on* event handler
    script_type,  // the "type" attribute of a <script>
    style,
    url,
    srcset,
};

// The special element whose body the reader is in, if any.
enum class Element : std::uint8_t {
    none,
    script,
    style,
    textarea,
    title,
};

// A value type; copies are cheap but not free (js_brace_depth). Equality
// ignores js_brace_depth, as the nesting of `${` is a property of the text
// already read, not of what may follow.
struct Context {
    State state = State::text;
    Delim delim = Delim::none;
    UrlPart url_part = UrlPart::none;
    JsCtx js_ctx = JsCtx::regexp;
    Attr attr = Attr::none;
    Element element = Element::none;
    // The open "{" count of each "${" of a JS template literal, innermost last.
    std::vector<int> js_brace_depth;
    // Set exactly when state is error. Shared so that a joined context that
    // keeps one branch's error keeps the same error object.
    std::shared_ptr<Error> err;

    // Reports whether two contexts are the same for escaping (js_brace_depth aside).
    bool operator==(const Context& o) const {
        return state == o.state && delim == o.delim && url_part == o.url_part &&
               js_ctx == o.js_ctx && attr == o.attr && element == o.element && err == o.err;
    }
};

// Makes an error context.
Context error_context(std::shared_ptr<Error> err);

// Printed names, as error texts and derived template names show them
// ("stateRCDATA", "delimDoubleQuote", "urlPartNone", ...).
std::string_view to_string(State s);
std::string_view to_string(Delim d);
std::string_view to_string(UrlPart u);
std::string_view to_string(JsCtx j);
std::string_view to_string(Attr a);
std::string_view to_string(Element e);

// "{stateText delimNone urlPartNone jsCtxRegexp attrNone elementNone <nil>}";
// an error context shows its error's text in place of "<nil>".
std::string to_string(const Context& c);

// The name of the copy of a template escaped for starting in c:
// "name$htmltemplate_stateRCDATA_elementTextarea". A text context gives the
// name itself, so a template called from element text is escaped in place.
std::string mangle(const Context& c, std::string_view template_name);

// Reports whether s is a comment state, whose text the page never shows.
bool is_comment(State s);

// Reports whether s is inside a JS string, template literal or regexp.
bool is_in_script_literal(State s);

// Reports whether s lies inside a tag (its attribute values included).
bool is_in_tag(State s);

// The state an attribute value of kind a starts in.
State attr_start_state(Attr a);

// Moves a context at a point where an action may stand to the context the
// action's output will stand in: "<a {{.}}" emits an attribute name,
// "<a href={{.}}" an unquoted value.
Context nudge(Context c);

// The context after a branch point whose branches end in a and b: the same
// context; one that leaves the URL part or the meaning of "/" unknown where
// only that differs; a nudged one where one branch stopped before a value;
// otherwise an error "{{if}} branches end in different contexts: A, B" at
// location (node_name is "if", "range" or "with"). An error branch wins; a
// dead branch ({{break}}) gives way to the other.
Context join(const Context& a, const Context& b, const std::string& location,
             std::string_view node_name);

}  // namespace rookery::tmpl::escape
