/*
 * Checks the HTML escapers by exact output for element text, RCDATA, quoted and unquoted attribute
 * values, attribute names and comments, along with the tag stripper and the reference decoder.
 * Each escaper takes the text and a Content kind. Text of the matching trusted kind passes or is
 * only normalised, and any other kind is escaped as plain text. The shared all_bytes string holds
 * every ASCII byte, then non-ASCII runes, a noncharacter and invalid UTF-8, so a single comparison
 * fixes how each byte class is treated.
 */
#include "rookery/template/escape/html.hpp"

#include <gtest/gtest.h>

namespace rookery::tmpl::escape {
namespace {

// Every ASCII byte, then non-ASCII runes, a non-character and invalid UTF-8.
const std::string all_bytes =
    std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\t\n\x0b\x0c\r\x0e\x0f", 16) +
    "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f" +
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNO"
    "PQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\x7f"
    "\u00A0\u0100\u2028\u2029\ufeff\ufdec\U0001D11E"
    "erroneous\x96"
    "0";

// Quotes get numeric references (&#39;, &#34;) and "+" becomes &#43;, while "<", ">" and "&" get
// named ones.
TEST(HtmlEscape, EscapesMarkupAndQuotesInElementText) {
    EXPECT_EQ(html_escape("<script>alert('x')</script> & \"y\" + 1", Content::plain),
              "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &#34;y&#34; &#43; 1");
    // The length constructor keeps the literal from being cut at the NUL, which comes out as
    // U+FFFD rather than as a reference.
    EXPECT_EQ(html_escape(std::string("a\0b", 3), Content::plain), "a\uFFFDb");
    // Invalid UTF-8 passes byte for byte: the page's decoder replaces it.
    EXPECT_EQ(html_escape("bad\xff<", Content::plain), "bad\xff&lt;");
    // Only Content::html passes untouched in element text.
    EXPECT_EQ(html_escape("<b>trusted</b>", Content::html), "<b>trusted</b>");
    // Other trusted kinds are escaped as text.
    EXPECT_EQ(html_escape("<b>", Content::js), "&lt;b&gt;");
}

TEST(HtmlEscape, RcdataNormalisesHtmlAndKeepsItsReferences) {
    // Plain text in RCDATA has its "&" escaped too, so "&amp;" comes out as "&amp;amp;".
    EXPECT_EQ(rcdata_escape("</textarea><b>&amp;", Content::plain),
              "&lt;/textarea&gt;&lt;b&gt;&amp;amp;");
    // Trusted HTML keeps its existing references such as "&amp;", but its tags and quotes are
    // escaped so the markup shows as text.
    EXPECT_EQ(rcdata_escape("<b class=\"x\">O'W &amp;</b>", Content::html),
              "&lt;b class=&#34;x&#34;&gt;O&#39;W &amp;&lt;/b&gt;");
}

TEST(HtmlEscape, AttrEscaperStripsTagsOfHtml) {
    // Plain text has both quotes referenced, so it cannot close the value and open a new
    // attribute.
    EXPECT_EQ(attr_escape("\" onmouseover=\"alert(1)", Content::plain),
              "&#34; onmouseover=&#34;alert(1)");
    // Trusted HTML has its tags removed, keeping its text and references such as &iexcl;, and the
    // remaining quotes are then escaped.
    EXPECT_EQ(attr_escape("&iexcl;<b class=\"foo\">Hello</b>, <textarea>O'World</textarea>!",
                          Content::html),
              "&iexcl;Hello, O&#39;World!");
}

TEST(HtmlEscape, NospaceEscaperEscapesEveryValueBreaker) {
    const std::string want =
        std::string("&#xfffd;\x01\x02\x03\x04\x05\x06\x07\x08&#9;&#10;&#11;&#12;&#13;\x0e\x0f") +
        "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f" +
        "&#32;!&#34;#$%&amp;&#39;()*&#43;,-./0123456789:;&lt;&#61;&gt;?@ABCDEFGHIJKLMNO"
        "PQRSTUVWXYZ[\\]^_&#96;abcdefghijklmnopqrstuvwxyz{|}~\x7f"
        "\u00A0\u0100\u2028\u2029\ufeff&#xfdec;\U0001D11E"
        "erroneous&#xfffd;0";
    // Space and the other whitespace controls, quotes, "=", "<", ">", backtick, "+" and "&" get
    // references. NUL and the invalid byte become &#xfffd;, and the noncharacter U+FDEC is written
    // in hex, while other controls, DEL and the remaining runes pass.
    EXPECT_EQ(nospace_escape(all_bytes, Content::plain), want);
    // An empty unquoted value would make the next attribute this one's value.
    EXPECT_EQ(nospace_escape("", Content::plain), "ZgotmplZ");
    // The tags go first, so only "a b" is left, with its space referenced.
    EXPECT_EQ(nospace_escape("<b>a b</b>", Content::html), "a&#32;b");
}

TEST(HtmlEscape, NameFilterAllowsOnlyPlainAttributeNames) {
    struct Case {
        const char* in;
        Content kind;
        const char* want;
    };
    // Only a name made of letters and digits passes, lowercased. Names such as on-handlers, style,
    // src, srcset and type are refused even though they are alphanumeric. A html_attr value passes
    // whole, quotes included.
    const Case cases[] = {
        {"checked", Content::plain, "checked"},
        {"Title", Content::plain, "title"},
        {"data-x1", Content::plain, "ZgotmplZ"},  // "-" is not a letter or digit
        {"onchange", Content::plain, "ZgotmplZ"},
        {"sTyle", Content::plain, "ZgotmplZ"},
        {"src", Content::plain, "ZgotmplZ"},
        {"srcset", Content::plain, "ZgotmplZ"},
        {"type", Content::plain, "ZgotmplZ"},
        {"", Content::plain, "ZgotmplZ"},
        {"a=b", Content::plain, "ZgotmplZ"},
        {"a b", Content::plain, "ZgotmplZ"},
        {"dir=\"ltr\"", Content::html_attr, "dir=\"ltr\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(html_name_filter(c.in, c.kind), c.want);
    }
}

TEST(HtmlEscape, CommentEscaperWritesNothing) {
    // The whole value is dropped, so nothing written can end the comment.
    EXPECT_EQ(comment_escape("--><script>alert(1)</script>", Content::plain), "");
}

TEST(HtmlEscape, StripTagsKeepsTextOnly) {
    // Comments and script contents are dropped while textarea contents are kept. A "<" that starts
    // no tag stays text, a ">" inside a quoted value does not end the tag, and an unterminated tag
    // drops the rest.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"Hello, World!", "Hello, World!"},
        {"foo&amp;bar", "foo&amp;bar"},
        {"Hello <a href=\"www.example.com/\">World</a>!", "Hello World!"},
        {"Foo <textarea>Bar</textarea> Baz", "Foo Bar Baz"},
        {"Foo <!-- Bar --> Baz", "Foo  Baz"},
        {"I <3 Ponies!", "I <3 Ponies!"},
        {"<script>foo()</script>", ""},
        {"<div title=\"1>2\">x</div>", "x"},
        {"<a title='unterminated", ""},
    };
    for (const auto& [in, want] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(strip_tags(in), want);
    }
}

TEST(HtmlEscape, UnescapeDecodesReferences) {
    // Named, decimal and hex references are decoded, and the hex marker may be either case. &#128;
    // gives U+20AC, while &#0; and a surrogate give U+FFFD. Unknown or malformed references stay
    // literal.
    const std::pair<const char*, const char*> cases[] = {
        {"alert(&quot;Hi!&quot;)", "alert(\"Hi!\")"},
        {"&lt;&gt;&amp;&apos;&#39;&#x27;&#X2F;", "<>&'''/"},
        {"&amp &lt", "& <"},  // legacy names need no ";"
        {"&ampfoo", "&foo"},  // matched by prefix
        {"&#128;&#0;&#xD800;", "\u20AC\uFFFD\uFFFD"},
        {"&unknown; & &# &#;", "&unknown; & &# &#;"},
        {"&sol;&ast;&lpar;&rpar;&grave;", "/*()`"},
    };
    for (const auto& [in, want] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(html_unescape(in), want);
    }
}

}  // namespace
}  // namespace rookery::tmpl::escape
