/*
 * Implements the context model's helpers: printing each field and whole contexts by the fixed
 * names, deriving per-context template names, classifying states, and moving or merging contexts.
 * The per-field to_string functions feed both to_string(Context) and mangle, so the same names
 * appear in error texts and derived template names. nudge gives the state an action's output will
 * occupy, and join falls back on it before reporting a branch-end error. No state is kept between
 * calls; the name tables are static constants.
 */
#include "rookery/template/escape/context.hpp"

#include <array>

namespace rookery::tmpl::escape {

std::string Error::text() const {
    if (!location.empty()) return "html/template:" + location + ": " + description;
    if (line != 0) return "html/template:" + name + ":" + std::to_string(line) + ": " + description;
    if (!name.empty()) return "html/template:" + name + ": " + description;
    return "html/template: " + description;
}

// The other fields keep their defaults, so two error contexts compare equal only when they share
// one Error object, because operator== compares the shared pointers.
Context error_context(std::shared_ptr<Error> err) {
    Context c;
    c.state = State::error;
    c.err = std::move(err);
    return c;
}

std::string_view to_string(State s) {
    static constexpr std::array<std::string_view, 29> names{
        "stateText",           "stateTag",         "stateAttrName",
        "stateAfterName",      "stateBeforeValue", "stateHTMLCmt",
        "stateRCDATA",         "stateAttr",        "stateURL",
        "stateSrcset",         "stateJS",          "stateJSDqStr",
        "stateJSSqStr",        "stateJSTmplLit",   "stateJSRegexp",
        "stateJSBlockCmt",     "stateJSLineCmt",   "stateJSHTMLOpenCmt",
        "stateJSHTMLCloseCmt", "stateCSS",         "stateCSSDqStr",
        "stateCSSSqStr",       "stateCSSDqURL",    "stateCSSSqURL",
        "stateCSSURL",         "stateCSSBlockCmt", "stateCSSLineCmt",
        "stateError",          "stateDead",
    };
    // Indexing by the underlying value requires the array to list names in enumerator order, one
    // for each of the 29 states.
    return names[static_cast<std::size_t>(s)];
}

std::string_view to_string(Delim d) {
    static constexpr std::array<std::string_view, 4> names{
        "delimNone", "delimDoubleQuote", "delimSingleQuote", "delimSpaceOrTagEnd"};
    return names[static_cast<std::size_t>(d)];
}

std::string_view to_string(UrlPart u) {
    static constexpr std::array<std::string_view, 4> names{"urlPartNone", "urlPartPreQuery",
                                                           "urlPartQueryOrFrag", "urlPartUnknown"};
    return names[static_cast<std::size_t>(u)];
}

std::string_view to_string(JsCtx j) {
    static constexpr std::array<std::string_view, 3> names{"jsCtxRegexp", "jsCtxDivOp",
                                                           "jsCtxUnknown"};
    return names[static_cast<std::size_t>(j)];
}

std::string_view to_string(Attr a) {
    static constexpr std::array<std::string_view, 6> names{
        "attrNone", "attrScript", "attrScriptType", "attrStyle", "attrURL", "attrSrcset"};
    return names[static_cast<std::size_t>(a)];
}

std::string_view to_string(Element e) {
    static constexpr std::array<std::string_view, 5> names{
        "elementNone", "elementScript", "elementStyle", "elementTextarea", "elementTitle"};
    return names[static_cast<std::size_t>(e)];
}

// Fields are printed in declaration order, separated by single blanks; js_brace_depth is left out,
// as it is in equality.
std::string to_string(const Context& c) {
    std::string s = "{";
    s += to_string(c.state);
    s += ' ';
    s += to_string(c.delim);
    s += ' ';
    s += to_string(c.url_part);
    s += ' ';
    s += to_string(c.js_ctx);
    s += ' ';
    s += to_string(c.attr);
    s += ' ';
    s += to_string(c.element);
    s += ' ';
    s += c.err ? c.err->text() : "<nil>";
    s += '}';
    return s;
}

// Appends only the fields that differ from their defaults; e.g. state rcdata with element textarea
// gives "name$htmltemplate_stateRCDATA_elementTextarea".
std::string mangle(const Context& c, std::string_view template_name) {
    std::string s(template_name);
    // A text state returns the bare name whatever the other fields hold.
    if (c.state == State::text) return s;
    s += "$htmltemplate_";
    s += to_string(c.state);
    if (c.delim != Delim::none) {
        s += '_';
        s += to_string(c.delim);
    }
    if (c.url_part != UrlPart::none) {
        s += '_';
        s += to_string(c.url_part);
    }
    // The default for js_ctx is regexp rather than a "none" value, so regexp is the value left out
    // here.
    if (c.js_ctx != JsCtx::regexp) {
        s += '_';
        s += to_string(c.js_ctx);
    }
    if (c.attr != Attr::none) {
        s += '_';
        s += to_string(c.attr);
    }
    if (c.element != Element::none) {
        s += '_';
        s += to_string(c.element);
    }
    return s;
}

bool is_comment(State s) {
    switch (s) {
        case State::html_cmt:
        case State::js_block_cmt:
        case State::js_line_cmt:
        case State::js_html_open_cmt:
        case State::js_html_close_cmt:
        case State::css_block_cmt:
        case State::css_line_cmt:
            return true;
        default:
            return false;
    }
}

bool is_in_script_literal(State s) {
    switch (s) {
        case State::js_dq_str:
        case State::js_sq_str:
        case State::js_tmpl_lit:
        case State::js_regexp:
            return true;
        default:
            return false;
    }
}

bool is_in_tag(State s) {
    switch (s) {
        case State::tag:
        case State::attr_name:
        case State::after_name:
        case State::before_value:
        case State::attr:
            return true;
        default:
            return false;
    }
}

// none and script_type both start in the plain attr state.
State attr_start_state(Attr a) {
    switch (a) {
        case Attr::script:
            return State::js;
        case Attr::style:
            return State::css;
        case Attr::url:
            return State::url;
        case Attr::srcset:
            return State::srcset;
        case Attr::none:
        case Attr::script_type:
            break;
    }
    return State::attr;
}

// tag and after_name become attr_name, because the action writes an attribute name. before_value
// becomes the value's start state, unquoted; e.g. before_value with attr url becomes url with
// delim space_or_tag_end. attr is cleared because its kind now lives in the state.
Context nudge(Context c) {
    switch (c.state) {
        case State::tag:
            c.state = State::attr_name;
            break;
        case State::before_value:
            c.state = attr_start_state(c.attr);
            c.delim = Delim::space_or_tag_end;
            c.attr = Attr::none;
            break;
        case State::after_name:
            c.state = State::attr_name;
            c.attr = Attr::none;
            break;
        default:
            break;
    }
    return c;
}

// The context after a branch point whose branches end in a and b: the same
// context, or one that leaves the differing URL part or JS slash meaning
// unknown, or an error.
Context join(const Context& a, const Context& b, const std::string& location,
             std::string_view node_name) {
    // Errors are checked before dead, so an error branch wins even against a dead one.
    if (a.state == State::error) return a;
    if (b.state == State::error) return b;
    if (a.state == State::dead) return b;
    if (b.state == State::dead) return a;
    // Equality ignores js_brace_depth, so the result keeps a's stack.
    if (a == b) return a;
    // Copying b's url_part into a tests whether url_part is the only field that differs.
    Context c = a;
    c.url_part = b.url_part;
    if (c == b) {
        c.url_part = UrlPart::unknown;
        return c;
    }
    c = a;
    c.js_ctx = b.js_ctx;
    if (c == b) {
        c.js_ctx = JsCtx::unknown;
        return c;
    }
    // A nudged context joins an unnudged one: "<p title={{if .C}}{{.}}{{end}}"
    // ends in an unquoted value either way.
    const Context na = nudge(a), nb = nudge(b);
    // No state that nudge produces is changed by a second nudge, so this recursion goes at most
    // one level deep. A failed nested join is discarded so the error reports the original a and b.
    if (!(na == a && nb == b)) {
        Context e = join(na, nb, location, node_name);
        if (e.state != State::error) return e;
    }
    // Only location is set here; the caller fills in the template name or line where it needs
    // them.
    auto err = std::make_shared<Error>();
    err->code = ErrorCode::branch_end;
    err->location = location;
    err->description = "{{" + std::string(node_name) +
                       "}} branches end in different contexts: " + to_string(a) + ", " +
                       to_string(b);
    return error_context(std::move(err));
}

}  // namespace rookery::tmpl::escape
