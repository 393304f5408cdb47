/*
 * Checks the context tracker that follows a reader through template text. context_after_text reads
 * some prefix of the text from a Context and returns the new context with the count of bytes used.
 * read repeats this from the default context until the text is used up or an error state is
 * reached. The printed context gives state, delimiter, URL part, JS context, attribute kind and
 * element, and error cases check the message held in err. transition and special_tag_end are also
 * called directly to pin down one refusal and the end-tag rule.
 */
#include "rookery/template/escape/transition.hpp"

#include <gtest/gtest.h>

namespace rookery::tmpl::escape {
namespace {

// The context after the whole of text, read from the start of element text.
Context read(std::string_view text) {
    // The default Context is element text with nothing open, as the first case's printed form
    // shows.
    Context c;
    while (!text.empty()) {
        auto [c1, n] = context_after_text(c, text);
        // A step may use no bytes when it only changes the context; a step that does neither is
        // reported.
        if (n == 0 && c1 == c) ADD_FAILURE() << "no progress at " << text;
        c = std::move(c1);
        text.remove_prefix(n);
        // Once in the error state the context holds the message, and reading further has no
        // meaning.
        if (c.state == State::error) break;
    }
    return c;
}

// The printed context without its error field.
std::string shown(const Context& c) {
    std::string s = to_string(c);
    // to_string prints the error field last, after the final space, so cutting there and closing
    // the brace again keeps every other field.
    return s.substr(0, s.rfind(' ')) + "}";
}

TEST(Transition, TracksTheReaderThroughMarkup) {
    // The attribute name sets the attribute kind, and names are matched without case. href, xmlns:
    // names and data- names containing "uri" are URLs, on- names are script, style and svg:style
    // are style, and srcset is its own kind. Other names such as xmlnsxyz and g:value have none. A
    // quote picks the value's delimiter, while an unquoted value ends at space or tag end and then
    // returns to the tag. In a URL, "?" moves the part to query-or-fragment, and ">" inside a
    // quoted value does not end the tag.
    const std::pair<const char*, const char*> cases[] = {
        {"", "{stateText delimNone urlPartNone jsCtxRegexp attrNone elementNone}"},
        {"I <3 Ponies!", "{stateText delimNone urlPartNone jsCtxRegexp attrNone elementNone}"},
        {"<a", "{stateTag delimNone urlPartNone jsCtxRegexp attrNone elementNone}"},
        {"<a>", "{stateText delimNone urlPartNone jsCtxRegexp attrNone elementNone}"},
        {"<a href", "{stateAttrName delimNone urlPartNone jsCtxRegexp attrURL elementNone}"},
        {"<a on", "{stateAttrName delimNone urlPartNone jsCtxRegexp attrScript elementNone}"},
        {"<a href ", "{stateAfterName delimNone urlPartNone jsCtxRegexp attrURL elementNone}"},
        {"<a style  =  ",
         "{stateBeforeValue delimNone urlPartNone jsCtxRegexp attrStyle elementNone}"},
        {"<a href=x",
         "{stateURL delimSpaceOrTagEnd urlPartPreQuery jsCtxRegexp attrURL elementNone}"},
        {"<a href=x ", "{stateTag delimNone urlPartNone jsCtxRegexp attrNone elementNone}"},
        {"<a href ='", "{stateURL delimSingleQuote urlPartNone jsCtxRegexp attrURL elementNone}"},
        {"<a href=''", "{stateTag delimNone urlPartNone jsCtxRegexp attrNone elementNone}"},
        {"<a title=\"",
         "{stateAttr delimDoubleQuote urlPartNone jsCtxRegexp attrNone elementNone}"},
        {"<a HREF='http:",
         "{stateURL delimSingleQuote urlPartPreQuery jsCtxRegexp attrURL elementNone}"},
        {"<a href=\"/x?y",
         "{stateURL delimDoubleQuote urlPartQueryOrFrag jsCtxRegexp attrURL elementNone}"},
        {"<a href=&quot;",
         "{stateURL delimSpaceOrTagEnd urlPartPreQuery jsCtxRegexp attrURL elementNone}"},
        {"<img alt=\"1>\"", "{stateTag delimNone urlPartNone jsCtxRegexp attrNone elementNone}"},
        {"<a onclick=\"",
         "{stateJS delimDoubleQuote urlPartNone jsCtxRegexp attrScript elementNone}"},
        {"<a onclick=\"//foo",
         "{stateJSLineCmt delimDoubleQuote urlPartNone jsCtxRegexp attrScript elementNone}"},
        {"<a onclick='//\u2028",
         "{stateJS delimSingleQuote urlPartNone jsCtxRegexp attrScript elementNone}"},
        {"<a onclick=\"/**/",
         "{stateJS delimDoubleQuote urlPartNone jsCtxRegexp attrScript elementNone}"},
        {"<a onkeypress=\"&quot;",
         "{stateJSDqStr delimDoubleQuote urlPartNone jsCtxRegexp attrScript elementNone}"},
        {"<a onclick='&quot;foo&quot;",
         "{stateJS delimSingleQuote urlPartNone jsCtxDivOp attrScript elementNone}"},
        {"<a onclick=&#39;foo",
         "{stateJSSqStr delimSpaceOrTagEnd urlPartNone jsCtxRegexp attrScript elementNone}"},
        {"<A ONCLICK=\"'",
         "{stateJSSqStr delimDoubleQuote urlPartNone jsCtxRegexp attrScript elementNone}"},
        {"<a onclick=\"/",
         "{stateJSRegexp delimDoubleQuote urlPartNone jsCtxRegexp attrScript elementNone}"},
        {"<a onclick=\"'foo\\'",
         "{stateJSSqStr delimDoubleQuote urlPartNone jsCtxRegexp attrScript elementNone}"},
        {"<a onclick=\"1 /*c*/ /foo",
         "{stateJS delimDoubleQuote urlPartNone jsCtxDivOp attrScript elementNone}"},
        {"<a onclick=\"/foo[/]",
         "{stateJSRegexp delimDoubleQuote urlPartNone jsCtxRegexp attrScript elementNone}"},
        {"<a onclick=\"/foo/",
         "{stateJS delimDoubleQuote urlPartNone jsCtxDivOp attrScript elementNone}"},
        {"<script>/foo/ /=", "{stateJS delimNone urlPartNone jsCtxRegexp attrNone elementScript}"},
        {"<a style=\"//</script>",
         "{stateCSSLineCmt delimDoubleQuote urlPartNone jsCtxRegexp attrStyle elementNone}"},
        {"<a style='//\n",
         "{stateCSS delimSingleQuote urlPartNone jsCtxRegexp attrStyle elementNone}"},
        {"<a style=\"/*/",
         "{stateCSSBlockCmt delimDoubleQuote urlPartNone jsCtxRegexp attrStyle elementNone}"},
        {"<a style=\"background: '/foo?img=",
         "{stateCSSSqStr delimDoubleQuote urlPartQueryOrFrag jsCtxRegexp attrStyle elementNone}"},
        {"<a style=\"background: url(&#x22;/",
         "{stateCSSDqURL delimDoubleQuote urlPartPreQuery jsCtxRegexp attrStyle elementNone}"},
        {"<a style=\"background: url('/)",
         "{stateCSSSqURL delimDoubleQuote urlPartPreQuery jsCtxRegexp attrStyle elementNone}"},
        {"<a style=\"background: url( ",
         "{stateCSSURL delimDoubleQuote urlPartNone jsCtxRegexp attrStyle elementNone}"},
        {"<a style=\"background: url( /image?name=",
         "{stateCSSURL delimDoubleQuote urlPartQueryOrFrag jsCtxRegexp attrStyle elementNone}"},
        {"<a style=\"background: url(x)",
         "{stateCSS delimDoubleQuote urlPartNone jsCtxRegexp attrStyle elementNone}"},
        {"<a style=\"background: url('x\\'",
         "{stateCSSSqURL delimDoubleQuote urlPartPreQuery jsCtxRegexp attrStyle elementNone}"},
        {"<!-- foo", "{stateHTMLCmt delimNone urlPartNone jsCtxRegexp attrNone elementNone}"},
        {"<!-->", "{stateHTMLCmt delimNone urlPartNone jsCtxRegexp attrNone elementNone}"},
        {"<!-- foo -->", "{stateText delimNone urlPartNone jsCtxRegexp attrNone elementNone}"},
        {"<script src='foo.js' ",
         "{stateTag delimNone urlPartNone jsCtxRegexp attrNone elementScript}"},
        {"<script>foo", "{stateJS delimNone urlPartNone jsCtxDivOp attrNone elementScript}"},
        {"<script>foo</script>",
         "{stateText delimNone urlPartNone jsCtxRegexp attrNone elementNone}"},
        {"<script>foo</script><!--",
         "{stateHTMLCmt delimNone urlPartNone jsCtxRegexp attrNone elementNone}"},
        // "</script" inside a JS string does not end the element: it is escaped there.
        {"<script>document.write(\"<script>alert(1)</script>\");",
         "{stateJS delimNone urlPartNone jsCtxRegexp attrNone elementScript}"},
        {"<script>document.write(\"<script>alert(1)</script>",
         "{stateJSDqStr delimNone urlPartNone jsCtxRegexp attrNone elementScript}"},
        {"<script>x = /</script",
         "{stateJSRegexp delimNone urlPartNone jsCtxRegexp attrNone elementScript}"},
        {"<script type=\"text/template\">",
         "{stateText delimNone urlPartNone jsCtxRegexp attrNone elementNone}"},
        {"<script type=\"TEXT/JAVASCRIPT\">",
         "{stateJS delimNone urlPartNone jsCtxRegexp attrNone elementScript}"},
        {"<script TYPE=\"text/template\">",
         "{stateText delimNone urlPartNone jsCtxRegexp attrNone elementNone}"},
        {"<script type=module>",
         "{stateJS delimNone urlPartNone jsCtxRegexp attrNone elementScript}"},
        {"<SCRIPT>foo", "{stateJS delimNone urlPartNone jsCtxDivOp attrNone elementScript}"},
        {"<script>a <!-- b",
         "{stateJSHTMLOpenCmt delimNone urlPartNone jsCtxDivOp attrNone elementScript}"},
        {"<script>a --> b\n", "{stateJS delimNone urlPartNone jsCtxDivOp attrNone elementScript}"},
        {"<script>#! x",
         "{stateJSLineCmt delimNone urlPartNone jsCtxRegexp attrNone elementScript}"},
        {"<textarea>value",
         "{stateRCDATA delimNone urlPartNone jsCtxRegexp attrNone elementTextarea}"},
        {"<textarea>value</TEXTAREA>",
         "{stateText delimNone urlPartNone jsCtxRegexp attrNone elementNone}"},
        {"<textarea name=html><b",
         "{stateRCDATA delimNone urlPartNone jsCtxRegexp attrNone elementTextarea}"},
        {"<title>value", "{stateRCDATA delimNone urlPartNone jsCtxRegexp attrNone elementTitle}"},
        {"<style>value", "{stateCSS delimNone urlPartNone jsCtxRegexp attrNone elementStyle}"},
        {"<a xmlns:foo", "{stateAttrName delimNone urlPartNone jsCtxRegexp attrURL elementNone}"},
        {"<a xmlnsxyz", "{stateAttrName delimNone urlPartNone jsCtxRegexp attrNone elementNone}"},
        {"<a data-iconUri",
         "{stateAttrName delimNone urlPartNone jsCtxRegexp attrURL elementNone}"},
        {"<a g:value", "{stateAttrName delimNone urlPartNone jsCtxRegexp attrNone elementNone}"},
        {"<a svg:style='",
         "{stateCSS delimSingleQuote urlPartNone jsCtxRegexp attrStyle elementNone}"},
        {"<svg:font-face", "{stateTag delimNone urlPartNone jsCtxRegexp attrNone elementNone}"},
        {"<img srcset=\"",
         "{stateSrcset delimDoubleQuote urlPartNone jsCtxRegexp attrSrcset elementNone}"},
        {"<script>var a = `",
         "{stateJSTmplLit delimNone urlPartNone jsCtxRegexp attrNone elementScript}"},
        {"<script>var a = `${",
         "{stateJS delimNone urlPartNone jsCtxRegexp attrNone elementScript}"},
        {"<script>var a = `${}",
         "{stateJSTmplLit delimNone urlPartNone jsCtxRegexp attrNone elementScript}"},
        {"<script>var a = `${ {a:1} ",
         "{stateJS delimNone urlPartNone jsCtxDivOp attrNone elementScript}"},
        {"<script>var a = `${ {a:1} }`",
         "{stateJS delimNone urlPartNone jsCtxDivOp attrNone elementScript}"},
        {"<script>var a = `${`",
         "{stateJSTmplLit delimNone urlPartNone jsCtxRegexp attrNone elementScript}"},
    };
    // References inside attribute values are decoded before they are judged, so "&quot;" opens a
    // JS string and "&#x22;" opens a quoted CSS URL. In a script, "</script" inside a string or
    // regexp does not end the element, and a type that is not a script type makes the element
    // plain text. In template literals, "${" returns to JS, and braces are counted so that only
    // the matching "}" resumes the literal.
    for (const auto& [in, want] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(shown(read(in)), want);
    }
}

TEST(Transition, RefusesMarkupItCannotFollow) {
    // Each case ends in the error state. The message quotes the text from the point where reading
    // failed, such as an "=" or quote inside an unquoted value, or a backslash or "[" that the
    // text ends before closing.
    const std::pair<const char*, const char*> cases[] = {
        {"<a=foo>", "html/template: expected space, attr name, or end of tag, but got \"=foo>\""},
        {"<a b\"c", "html/template: \"\\\"\" in attribute name: \" b\\\"c\""},
        {"<input type=button value=onclick=>",
         "html/template: \"=\" in unquoted attr: \"onclick=\""},
        {"<input type=button value= 1+1=2>", "html/template: \"=\" in unquoted attr: \"1+1=2\""},
        {"<a class=`foo>", "html/template: \"`\" in unquoted attr: \"`foo\""},
        {"<a style=font:'Arial'>", "html/template: \"'\" in unquoted attr: \"font:'Arial'\""},
        {"<a onclick=\"alert('Hello \\",
         "html/template: unfinished escape sequence in JS string: \"Hello \\\\\""},
        {"<a onclick='alert(/x+\\",
         "html/template: unfinished escape sequence in JS string: \"x+\\\\\""},
        {"<a onclick=\"/foo[\\]/", "html/template: unfinished JS regexp charset: \"foo[\\\\]/\""},
        {"<a style=\"x: 'y\\",
         "html/template: unfinished escape sequence in CSS string: \"y\\\\\""},
        {"<script>`a\\", "html/template: unfinished escape sequence in JS string: \"a\\\\\""},
    };
    for (const auto& [in, want] : cases) {
        SCOPED_TRACE(in);
        const Context c = read(in);
        ASSERT_EQ(c.state, State::error);
        // Messages are compared whole, so any change of wording must also be made here.
        EXPECT_EQ(c.err->text(), want);
    }
}

TEST(Transition, AmbiguousSlashIsRefused) {
    Context c;
    c.state = State::js;
    // In the unknown JS context a "/" could mean either division or a regexp, so it has to be
    // refused.
    c.js_ctx = JsCtx::unknown;
    const auto [d, n] = transition(c, "/-1.5/i.test(x)");
    ASSERT_EQ(d.state, State::error);
    EXPECT_EQ(d.err->text(),
              "html/template: '/' could start a division or regexp: \"/-1.5/i.test(x)\"");
    // The count is the length of the whole text, 15, so the caller reads nothing further from it.
    EXPECT_EQ(n, 15u);
}

TEST(Transition, SpecialTagEndNeedsASeparator) {
    Context c;
    c.state = State::rcdata;
    c.element = Element::textarea;
    // The second result counts the bytes before the end tag. In "a</textareax</textarea>", the
    // first "</textarea" is followed by "x", so the end is found at byte 12, after "a" (1),
    // "</textarea" (10) and "x" (1).
    EXPECT_EQ(special_tag_end(c, "a</textareax</textarea>").second, 12u);
    // A "/" after the name is a separator, so the end tag starts right after "a".
    EXPECT_EQ(special_tag_end(c, "a</textarea/").second, 1u);
    // When no end tag is found, the count is the whole length, 11.
    EXPECT_EQ(special_tag_end(c, "a</textarea").second, 11u);  // no separator yet: not an end
}

}  // namespace
}  // namespace rookery::tmpl::escape
