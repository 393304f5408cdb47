/*
 * Tracks where an HTML reader stands while it moves through template text. transition dispatches
 * on the context's state to one t_* function, and each function scans from the start of its piece
 * and returns the new context with the number of bytes it consumed. context_after_text wraps
 * transition: outside attribute values it first cuts the text at the end tag of a script, style,
 * textarea or title element. Inside a value it finds the closing delimiter, HTML-unescapes the
 * value and loops transition over the decoded text. Failures are returned as error contexts built
 * by fail, never thrown.
 */
#include "rookery/template/escape/transition.hpp"

#include <string>

#include "rookery/fmt/printf.hpp"
#include "rookery/template/escape/attr.hpp"
#include "rookery/template/escape/css.hpp"
#include "rookery/template/escape/html.hpp"
#include "rookery/template/escape/js.hpp"
#include "rookery/template/escape/utf8.hpp"

namespace rookery::tmpl::escape {
namespace {

constexpr std::string_view comment_start = "<!--";
constexpr std::string_view comment_end = "-->";
constexpr std::size_t npos = std::string_view::npos;

// used is s.size() at every call here, so the whole piece counts as consumed along with the error.
Step fail(ErrorCode code, std::string description, std::size_t used) {
    auto err = std::make_shared<Error>();
    err->code = code;
    err->description = std::move(description);
    return {error_context(std::move(err)), used};
}

// s as the error texts show input: quoted, with escapes, at most max_runes runes.
std::string quote(std::string_view s, std::size_t max_runes = npos) {
    // Advancing by each decoded rune's width keeps the cut from splitting a UTF-8 sequence:
    // quote("héllo", 2) keeps the three bytes of "hé".
    std::size_t i = 0;
    for (std::size_t n = 0; i < s.size() && n < max_runes; ++n) i += utf8::decode(s, i).width;
    return fmt::quote(s.substr(0, i));
}

// ASCII only: bytes of 0x80 and above pass unchanged, so UTF-8 sequences survive to_lower and
// equal_fold.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string to_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

// Folds ASCII case only; strings of different lengths never match.
bool equal_fold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool ascii_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_alnum(char c) { return ascii_alpha(c) || (c >= '0' && c <= '9'); }

// Returns the first index at or after i that is not one of HTML's five ASCII space bytes, or
// s.size() when only spaces remain.
std::size_t eat_white_space(std::string_view s, std::size_t i) {
    for (std::size_t j = i; j < s.size(); ++j) {
        switch (s[j]) {
            case ' ':
            case '\t':
            case '\n':
            case '\f':
            case '\r':
                break;
            default:
                return j;
        }
    }
    return s.size();
}

// script holds JS, style holds CSS, textarea and title hold RCDATA; any other element's content is
// plain text.
State element_content_state(Element e) {
    switch (e) {
        case Element::script:
            return State::js;
        case Element::style:
            return State::css;
        case Element::textarea:
        case Element::title:
            return State::rcdata;
        case Element::none:
            break;
    }
    return State::text;
}

// Lower-case names compared by index_tag_end with equal_fold; Element::none gives an empty view.
std::string_view special_tag_end_marker(Element e) {
    switch (e) {
        case Element::script:
            return "script";
        case Element::style:
            return "style";
        case Element::textarea:
            return "textarea";
        case Element::title:
            return "title";
        case Element::none:
            break;
    }
    return {};
}

// The largest j such that s[i:j] is a tag name, and which special element it names.
std::pair<std::size_t, Element> eat_tag_name(std::string_view s, std::size_t i) {
    // Returning i unchanged tells t_text that no tag name follows. Traced: "a-b>" gives j = 3,
    // while for "x--y" the first '-' is followed by '-', so j = 1.
    if (i == s.size() || !ascii_alpha(s[i])) return {i, Element::none};
    std::size_t j = i + 1;
    while (j < s.size()) {
        const char x = s[j];
        if (ascii_alnum(x)) {
            ++j;
            continue;
        }
        // "x-y" and "x:y", but not "x-", "-y" or "x--y".
        if ((x == ':' || x == '-') && j + 1 < s.size() && ascii_alnum(s[j + 1])) {
            j += 2;
            continue;
        }
        break;
    }
    // Lower-casing first lets "SCRIPT" and "Script" both select Element::script.
    const std::string name = to_lower(s.substr(i, j - i));
    Element e = Element::none;
    if (name == "script")
        e = Element::script;
    else if (name == "style")
        e = Element::style;
    else if (name == "textarea")
        e = Element::textarea;
    else if (name == "title")
        e = Element::title;
    return {j, e};
}

// The end of the attribute name starting at s[i], or npos with the error text
// when a quote or "<" stands in it: a parse error in HTML and a sign of a
// broken template.
std::size_t eat_attr_name(std::string_view s, std::size_t i, std::string& error) {
    // Stops at space, '=' or '>'. Reaching the end returns s.size(), meaning the name may go on in
    // the next piece: "title=x" gives 5.
    for (std::size_t j = i; j < s.size(); ++j) {
        switch (s[j]) {
            case ' ':
            case '\t':
            case '\n':
            case '\f':
            case '\r':
            case '=':
            case '>':
                return j;
            case '\'':
            case '"':
            case '<':
                // The message shows the offending byte and at most 32 runes of the text.
                error = quote(s.substr(j, 1)) + " in attribute name: " + quote(s, 32);
                return npos;
            default:
                break;
        }
    }
    return s.size();
}

// Only a '<' that opens a comment or is followed by a tag name changes the context; other text is
// consumed whole in c. A '<' or "</" as the last bytes is also taken as text, since no name can
// follow within s.
Step t_text(const Context& c, std::string_view s) {
    std::size_t k = 0;
    for (;;) {
        std::size_t i = s.find('<', k);
        if (i == npos || i + 1 == s.size()) return {c, s.size()};
        // Entering a comment starts from a fresh Context, so element and attribute fields are
        // dropped.
        if (s.substr(i, 4) == comment_start) {
            Context d;
            d.state = State::html_cmt;
            return {d, i + 4};
        }
        ++i;
        bool end = false;
        if (s[i] == '/') {
            if (i + 1 == s.size()) return {c, s.size()};
            end = true;
            ++i;
        }
        auto [j, e] = eat_tag_name(s, i);
        // An end tag keeps Element::none, so the '>' of "</script>" leads back to text, not into
        // script.
        if (j != i) {
            Context d;
            d.state = State::tag;
            d.element = end ? Element::none : e;
            return {d, j};
        }
        // j equals i here, just past '<' or "</", so "a < b" resumes the search after that '<'.
        k = j;
    }
}

// Inside a tag after its name. '>' enters the element's content state and keeps the element, so
// special_tag_end can later find its end tag.
Step t_tag(const Context& c, std::string_view s) {
    const std::size_t i = eat_white_space(s, 0);
    if (i == s.size()) return {c, s.size()};
    if (s[i] == '>') {
        Context d;
        d.state = element_content_state(c.element);
        d.element = c.element;
        return {d, i + 1};
    }
    std::string error;
    const std::size_t j = eat_attr_name(s, i, error);
    if (j == npos) return fail(ErrorCode::bad_html, error, s.size());
    // Spaces were skipped and '>' was handled above, so i equals j only when a '=' stands where a
    // name should start.
    if (i == j)
        return fail(ErrorCode::bad_html,
                    "expected space, attr name, or end of tag, but got " + quote(s.substr(i)),
                    s.size());
    const std::string name = to_lower(s.substr(i, j - i));
    Attr attr = Attr::none;
    // On a script element, type becomes Attr::script_type so context_after_text can test its value
    // with is_js_type. Other names are classified by attr_type into URL, CSS, JS or srcset kinds,
    // and anything else stays Attr::none.
    if (c.element == Element::script && name == "type") {
        attr = Attr::script_type;
    } else {
        switch (attr_type(name)) {
            case Content::url:
                attr = Attr::url;
                break;
            case Content::css:
                attr = Attr::style;
                break;
            case Content::js:
                attr = Attr::script;
                break;
            case Content::srcset:
                attr = Attr::srcset;
                break;
            default:
                break;
        }
    }
    Context d;
    // A name that reaches the end of s may continue in the next piece, hence attr_name. d is a
    // fresh Context, so only the state, element and attr are set.
    d.state = j == s.size() ? State::attr_name : State::after_name;
    d.element = c.element;
    d.attr = attr;
    return {d, j};
}

// Continues a name split across pieces; the state stays attr_name while the name runs to the end
// of s.
Step t_attr_name(const Context& c, std::string_view s) {
    std::string error;
    const std::size_t i = eat_attr_name(s, 0, error);
    if (i == npos) return fail(ErrorCode::bad_html, error, s.size());
    Context d = c;
    if (i != s.size()) d.state = State::after_name;
    return {d, i};
}

// After a name: '=' is consumed and leads to before_value.
Step t_after_name(const Context& c, std::string_view s) {
    const std::size_t i = eat_white_space(s, 0);
    if (i == s.size()) return {c, s.size()};
    Context d = c;
    if (s[i] != '=') {
        // The tag ends or a valueless attribute is followed by another.
        d.state = State::tag;
        // Nothing is consumed: t_tag reads this byte next, as '>' or the start of another name.
        return {d, i};
    }
    d.state = State::before_value;
    return {d, i + 1};
}

// An opening quote is consumed and recorded as delim. Without one, delim is space_or_tag_end and
// no byte is consumed. The value's state comes from attr_start_state for the attribute kind.
Step t_before_value(const Context& c, std::string_view s) {
    std::size_t i = eat_white_space(s, 0);
    if (i == s.size()) return {c, s.size()};
    Delim delim = Delim::space_or_tag_end;
    if (s[i] == '\'') {
        delim = Delim::single_quote;
        ++i;
    } else if (s[i] == '"') {
        delim = Delim::double_quote;
        ++i;
    }
    Context d = c;
    d.state = attr_start_state(c.attr);
    d.delim = delim;
    return {d, i};
}

Step t_html_cmt(const Context& c, std::string_view s) {
    // "-->" leads to a default-constructed Context and consumes three bytes; an unended comment
    // absorbs the whole piece.
    if (const auto i = s.find(comment_end); i != npos) return {Context{}, i + 3};
    return {c, s.size()};
}

// The index of the end tag "</" + tag + separator, any case, or npos.
std::size_t index_tag_end(std::string_view s, std::string_view tag) {
    // res counts the bytes already removed from s, so res + i is the offset in the original text.
    // In "x</scripty</script>" the first match fails on 'y', leaving res = 9, and the second "</"
    // gives 9 + 1 = 10. A trailing "</script" with no separator after it is not matched.
    constexpr std::string_view separators = "> \t\n\f/";
    std::size_t res = 0;
    while (!s.empty()) {
        const std::size_t i = s.find("</");
        if (i == npos) return npos;
        s.remove_prefix(i + 2);
        if (tag.size() <= s.size() && equal_fold(tag, s.substr(0, tag.size()))) {
            s.remove_prefix(tag.size());
            if (!s.empty() && separators.find(s[0]) != npos) return res + i;
            res += tag.size();
        }
        res += i + 2;
    }
    return npos;
}

// A plain attribute value has no inner structure to track.
Step t_attr(const Context& c, std::string_view s) { return {c, s.size()}; }

// Any '#' or '?' moves url_part to query_or_frag; otherwise the first non-space byte moves it from
// none to pre_query. No branch moves url_part back, so rescanning text already seen leaves it
// unchanged.
Step t_url(const Context& c, std::string_view s) {
    Context d = c;
    if (s.find_first_of("#?") != npos)
        d.url_part = UrlPart::query_or_frag;
    else if (s.size() != eat_white_space(s, 0) && c.url_part == UrlPart::none)
        // Attribute URLs may be surrounded by spaces; only other bytes start the URL.
        d.url_part = UrlPart::pre_query;
    return {d, s.size()};
}

// Finds the first byte that can open a string, comment or regexp, or change brace depth. The code
// before it goes through next_js_ctx, which decides whether a later '/' is a division or a regexp.
Step t_js(const Context& c, std::string_view s) {
    Context d = c;
    std::size_t i = s.find_first_of("\"`'/{}<-#");
    if (i == npos) {
        d.js_ctx = next_js_ctx(s, c.js_ctx);
        return {d, s.size()};
    }
    d.js_ctx = next_js_ctx(s.substr(0, i), c.js_ctx);
    switch (s[i]) {
        case '"':
            d.state = State::js_dq_str;
            d.js_ctx = JsCtx::regexp;
            break;
        case '\'':
            d.state = State::js_sq_str;
            d.js_ctx = JsCtx::regexp;
            break;
        case '`':
            d.state = State::js_tmpl_lit;
            d.js_ctx = JsCtx::regexp;
            break;
        case '/':
            if (i + 1 < s.size() && s[i + 1] == '/') {
                d.state = State::js_line_cmt;
                ++i;
            } else if (i + 1 < s.size() && s[i + 1] == '*') {
                d.state = State::js_block_cmt;
                ++i;
            } else if (d.js_ctx == JsCtx::regexp) {
                d.state = State::js_regexp;
            } else if (d.js_ctx == JsCtx::div_op) {
                d.js_ctx = JsCtx::regexp;
            } else {
                return fail(ErrorCode::slash_ambig,
                            "'/' could start a division or regexp: " + quote(s.substr(i), 32),
                            s.size());
            }
            break;
        // Script accepts "<!--" and "-->" as line comment openers, for the sake
        // of pages that hid scripts from old browsers.
        case '<':
            // The comment openers are recognised only when all their bytes lie in s; otherwise
            // just the one byte is consumed as code.
            if (i + 3 < s.size() && s.substr(i, 4) == comment_start) {
                d.state = State::js_html_open_cmt;
                i += 3;
            }
            break;
        case '-':
            if (i + 2 < s.size() && s.substr(i, 3) == comment_end) {
                d.state = State::js_html_close_cmt;
                i += 2;
            }
            break;
        // A "#!" hashbang line is a comment too.
        case '#':
            if (i + 1 < s.size() && s[i + 1] == '!') {
                d.state = State::js_line_cmt;
                ++i;
            }
            break;
        // Braces only matter inside a template literal's ${...}: the "}" that
        // closes it returns to the literal.
        case '{':
            // The counter applies only inside ${...}. In "${ {a:1} }", "${" pushes 0, "{" makes it
            // 1, the first "}" brings it back to 0, and the second makes it -1, which pops it and
            // returns to the literal.
            if (!d.js_brace_depth.empty()) ++d.js_brace_depth.back();
            break;
        case '}':
            if (d.js_brace_depth.empty()) break;
            if (--d.js_brace_depth.back() >= 0) break;
            d.js_brace_depth.pop_back();
            d.state = State::js_tmpl_lit;
            break;
    }
    // Consumes the special byte plus any extra bytes its case skipped past.
    return {d, i + 1};
}

// Inside a template literal. A backslash skips the next byte, so "\`" and "\${" neither close nor
// open anything. "${" pushes a new brace counter onto js_brace_depth, letting literals nest, and a
// '$' without '{' is plain text.
Step t_js_tmpl(const Context& c, std::string_view s) {
    std::size_t k = 0;
    for (;;) {
        std::size_t i = s.find_first_of("`\\$", k);
        if (i == npos) return {c, s.size()};
        switch (s[i]) {
            case '\\':
                ++i;
                if (i == s.size())
                    return fail(ErrorCode::partial_escape,
                                "unfinished escape sequence in JS string: " + quote(s), s.size());
                break;
            case '$':
                if (i + 2 <= s.size() && s[i + 1] == '{') {
                    Context d = c;
                    d.js_brace_depth.push_back(0);
                    d.state = State::js;
                    return {d, i + 2};
                }
                break;
            case '`': {
                Context d = c;
                d.state = State::js;
                return {d, i + 1};
            }
        }
        k = i + 1;
    }
}

// Strings end at their own quote; regexps end at '/' outside a [...] class. On exit js_ctx becomes
// div_op, since a finished literal is an operand. An escaped byte is skipped because k moves past
// the incremented i.
Step t_js_delimited(const Context& c, std::string_view s) {
    std::string_view specials = "\\\"";
    if (c.state == State::js_sq_str)
        specials = "\\'";
    else if (c.state == State::js_regexp)
        specials = "\\/[]";
    std::size_t k = 0;
    bool in_charset = false;
    for (;;) {
        std::size_t i = s.find_first_of(specials, k);
        if (i == npos) break;
        switch (s[i]) {
            case '\\':
                ++i;
                if (i == s.size())
                    return fail(ErrorCode::partial_escape,
                                "unfinished escape sequence in JS string: " + quote(s), s.size());
                break;
            case '[':
                in_charset = true;
                break;
            case ']':
                in_charset = false;
                break;
            case '/':
                // "</script" in a regexp does not end it: escapeText turns it into
                // "\x3C/script" there.
                if (i > 0 && i + 7 <= s.size() && equal_fold(s.substr(i - 1, 8), "</script")) {
                    ++i;
                } else if (!in_charset) {
                    Context d = c;
                    d.state = State::js;
                    d.js_ctx = JsCtx::div_op;
                    return {d, i + 1};
                }
                break;
            default:
                if (!in_charset) {
                    Context d = c;
                    d.state = State::js;
                    d.js_ctx = JsCtx::div_op;
                    return {d, i + 1};
                }
                break;
        }
        k = i + 1;
    }
    // Actions in a regexp charset would need a richer context to escape.
    if (in_charset)
        return fail(ErrorCode::partial_charset, "unfinished JS regexp charset: " + quote(s),
                    s.size());
    // No end was found, so the literal goes on into the next piece.
    return {c, s.size()};
}

// Shared by JS and CSS block comments; the current state picks the language to return to.
Step t_block_cmt(const Context& c, std::string_view s) {
    const std::size_t i = s.find("*/");
    if (i == npos) return {c, s.size()};
    Context d = c;
    d.state = c.state == State::js_block_cmt ? State::js : State::css;
    return {d, i + 2};
}

// JS line comments end at \n, \r, U+2028 or U+2029, and the two HTML-style comment states end the
// same way; CSS comments end at \n, \f or \r.
Step t_line_cmt(const Context& c, std::string_view s) {
    std::size_t i = npos;
    State end_state = State::js;
    if (c.state == State::css_line_cmt) {
        // Not standard CSS, but all major browsers end // comments at a newline.
        end_state = State::css;
        i = s.find_first_of("\n\f\r");
    } else {
        i = s.find_first_of("\n\r");
        // find returns npos when a separator is absent, and npos is never below i, so taking the
        // minimum is enough.
        for (auto sep : {std::string_view("\u2028"), std::string_view("\u2029")}) {
            const std::size_t j = s.find(sep);
            if (j < i) i = j;
        }
    }
    if (i == npos) return {c, s.size()};
    Context d = c;
    d.state = end_state;
    // The line terminator is not part of the comment.
    return {d, i};
}

// Trailing white space is removed so ends_with_css_keyword also recognises "url (".
std::string_view trim_right_css_space(std::string_view s) {
    while (!s.empty() && std::string_view("\t\n\f\r ").find(s.back()) != npos) s.remove_suffix(1);
    return s;
}

// CSS strings are all treated as URLs (background: "/x.png"); font names and
// content strings never reach past the pre-query part, so that costs nothing.
Step t_css(const Context& c, std::string_view s) {
    // A '(' is used only when the trimmed text before it ends with the keyword url, judged by
    // ends_with_css_keyword. The URL state is then chosen after skipping spaces and one opening
    // quote, so "url(  \"x" consumes through the quote into css_dq_url. Other '(' bytes and a '/'
    // that opens no comment are passed over.
    std::size_t k = 0;
    for (;;) {
        const std::size_t i = s.find_first_of("(\"'/", k);
        if (i == npos) return {c, s.size()};
        Context d = c;
        switch (s[i]) {
            case '(':
                if (ends_with_css_keyword(trim_right_css_space(s.substr(0, i)), "url")) {
                    std::size_t j = i + 1;
                    while (j < s.size() && std::string_view("\t\n\f\r ").find(s[j]) != npos) ++j;
                    if (j != s.size() && s[j] == '"') {
                        d.state = State::css_dq_url;
                        ++j;
                    } else if (j != s.size() && s[j] == '\'') {
                        d.state = State::css_sq_url;
                        ++j;
                    } else {
                        d.state = State::css_url;
                    }
                    return {d, j};
                }
                break;
            case '/':
                if (i + 1 < s.size()) {
                    if (s[i + 1] == '/') {
                        d.state = State::css_line_cmt;
                        return {d, i + 2};
                    }
                    if (s[i + 1] == '*') {
                        d.state = State::css_block_cmt;
                        return {d, i + 2};
                    }
                }
                break;
            case '"':
                d.state = State::css_dq_str;
                return {d, i + 1};
            case '\'':
                d.state = State::css_sq_str;
                return {d, i + 1};
        }
        k = i + 1;
    }
}

// Ends at the matching quote, or for unquoted URLs at white space or ')', consuming that byte and
// returning to css. The text on the way is CSS-decoded and fed to t_url, so a '?' or '#' written
// as an escape still moves url_part.
Step t_css_str(const Context& c, std::string_view s) {
    std::string_view end_and_esc;
    switch (c.state) {
        case State::css_dq_str:
        case State::css_dq_url:
            end_and_esc = "\\\"";
            break;
        case State::css_sq_str:
        case State::css_sq_url:
            end_and_esc = "\\'";
            break;
        default:
            // Unquoted URLs end at white space or ")".
            end_and_esc = "\\\t\n\f\r )";
            break;
    }
    Context d = c;
    std::size_t k = 0;
    for (;;) {
        std::size_t i = s.find_first_of(end_and_esc, k);
        if (i == npos) {
            // t_url always consumes its whole input, so its count is ignored and the raw piece
            // counts as read.
            auto [e, nread] = t_url(d, decode_css(s.substr(k)));
            (void)nread;
            return {e, s.size()};
        }
        if (s[i] == '\\') {
            ++i;
            if (i == s.size())
                return fail(ErrorCode::partial_escape,
                            "unfinished escape sequence in CSS string: " + quote(s), s.size());
        } else {
            d.state = State::css;
            return {d, i + 1};
        }
        // Rescanning from the start up to the escaped byte is harmless, because t_url only moves
        // url_part forward.
        d = t_url(d, decode_css(s.substr(0, i + 1))).first;
        k = i + 1;
    }
}

// Error and dead contexts absorb any input unchanged.
Step t_error(const Context& c, std::string_view s) { return {c, s.size()}; }

}  // namespace

// Returns the default Context at the '<' of the element's end tag, having consumed the body before
// it. With no end tag, or when is_in_script_literal or is_comment holds for a script's state, c
// comes back with all of s. RCDATA uses this as its whole transition.
Step special_tag_end(const Context& c, std::string_view s) {
    if (c.element != Element::none) {
        if (c.element == Element::script && (is_in_script_literal(c.state) || is_comment(c.state)))
            return {c, s.size()};
        if (const auto i = index_tag_end(s, special_tag_end_marker(c.element)); i != npos)
            return {Context{}, i};
    }
    return {c, s.size()};
}

// url and srcset share t_url, and the block comments of both languages share t_block_cmt; error
// and dead fall through to t_error.
Step transition(const Context& c, std::string_view s) {
    switch (c.state) {
        case State::text:
            return t_text(c, s);
        case State::tag:
            return t_tag(c, s);
        case State::attr_name:
            return t_attr_name(c, s);
        case State::after_name:
            return t_after_name(c, s);
        case State::before_value:
            return t_before_value(c, s);
        case State::html_cmt:
            return t_html_cmt(c, s);
        case State::rcdata:
            return special_tag_end(c, s);
        case State::attr:
            return t_attr(c, s);
        case State::url:
        case State::srcset:
            return t_url(c, s);
        case State::js:
            return t_js(c, s);
        case State::js_dq_str:
        case State::js_sq_str:
        case State::js_regexp:
            return t_js_delimited(c, s);
        case State::js_tmpl_lit:
            return t_js_tmpl(c, s);
        case State::js_block_cmt:
            return t_block_cmt(c, s);
        case State::js_line_cmt:
        case State::js_html_open_cmt:
        case State::js_html_close_cmt:
            return t_line_cmt(c, s);
        case State::css:
            return t_css(c, s);
        case State::css_dq_str:
        case State::css_sq_str:
        case State::css_dq_url:
        case State::css_sq_url:
        case State::css_url:
            return t_css_str(c, s);
        case State::css_block_cmt:
            return t_block_cmt(c, s);
        case State::css_line_cmt:
            return t_line_cmt(c, s);
        case State::error:
        case State::dead:
            break;
    }
    return t_error(c, s);
}

Step context_after_text(const Context& c, std::string_view s) {
    if (c.delim == Delim::none) {
        auto [c1, i] = special_tag_end(c, s);
        // Returning zero bytes lets the next step read the end tag in the new context as ordinary
        // text.
        if (i == 0)
            // An end tag of a special element starts here: everything before it is consumed.
            return {c1, 0};
        // Only the text before the end tag goes through the state's function.
        return transition(c, s.substr(0, i));
    }
    // Inside an attribute value.
    std::string_view ends = c.delim == Delim::double_quote   ? "\""
                            : c.delim == Delim::single_quote ? "'"
                                                             : " \t\n\f\r>";
    // The value ends at its quote, or, unquoted, at white space or '>'.
    std::size_t i = s.find_first_of(ends);
    if (i == npos) i = s.size();
    if (c.delim == Delim::space_or_tag_end) {
        // HTML parsers disagree on where "<a id= onclick=f(" ends, IE takes "`"
        // as a quote, and "<a style=font:'Arial'" needs a quote fix-up: refuse them.
        if (const auto j = s.substr(0, i).find_first_of("\"'<=`"); j != npos)
            return fail(ErrorCode::bad_html,
                        quote(s.substr(j, 1)) + " in unquoted attr: " + quote(s.substr(0, i)),
                        s.size());
    }
    if (i == s.size()) {
        // The value goes on. Decode it so that script and style rules see
        // <button onclick="alert(&quot;Hi!&quot;)"> as the browser does.
        Context d = c;
        // The decoded copy is walked to its end, but s.size() raw bytes are reported, since
        // decoding changes lengths.
        const std::string u = html_unescape(s);
        std::string_view rest = u;
        while (!rest.empty()) {
            auto [d1, n] = transition(d, rest);
            if (n == 0 && d1 == d)
                break;  // no transition stands still; this only guards against a hang
            d = std::move(d1);
            rest.remove_prefix(n);
        }
        return {d, s.size()};
    }
    Element element = c.element;
    // A <script> whose type is not a script type does not hold script.
    if (c.state == State::attr && c.element == Element::script && c.attr == Attr::script_type &&
        !is_js_type(s.substr(0, i)))
        element = Element::none;
    // A closing quote is consumed; an unquoted value's ending space or '>' is left for t_tag.
    if (c.delim != Delim::space_or_tag_end) ++i;
    // Leaving the value, only the tag and element are kept.
    Context d;
    d.state = State::tag;
    d.element = element;
    return {d, i};
}

}  // namespace rookery::tmpl::escape
