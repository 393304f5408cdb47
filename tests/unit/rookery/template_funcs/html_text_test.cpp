/*
 * Tests html_to_text, html_quote and html_unquote, which back html2str, htmlquote and htmlunquote,
 * and the trim_space function they share. The cases show html_to_text dropping style blocks, then
 * script blocks, then tags, and turning whitespace runs into line breaks; html_quote escaping
 * before trimming; and html_unquote decoding numeric and named references before trimming. The
 * trim is checked against the Unicode White_Space property over every code point, and the
 * named-reference table is checked whole.
 */
#include "rookery/template_funcs/html_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "rookery/config/text.hpp"
#include "rookery/template/escape/utf8.hpp"
#include "rookery/template_funcs/html_entities.hpp"
#include "rookery/unicode/classes.hpp"

namespace rookery::template_funcs {
namespace {

// Input and expected output, shared by the three table-driven tests below.
struct Case {
    const char* input;
    const char* want;
};

// Traced cases: "a<>b>c" keeps "<>" as text but takes "<>b>" as a tag, which leaves a break
// between a and c. An unclosed style tag is removed as a tag only, so its text stays. A lone "<"
// followed by a space is kept as text.
TEST(HtmlToText, TakesTheHtmlOut) {
    Case const cases[] = {
        {"<p>Hi</p><script>alert(1)</script>  there", "Hi\nthere"},
        {"<P>Hi</P><SCRIPT type=x>alert(1)</Script>there", "Hi\nthere"},
        {"<style>p{}</style><b>bold</b>", "bold"},
        // The style part goes first, so a script tag inside it goes with it.
        {"a<style><script></style>b</script>c", "ab\nc"},
        {"<div\nclass=\"x\">text</div>", "text"},
        {"a  \t\n b", "a\nb"},
        {"a b", "a b"},
        {"  spaced out  ", "spaced out"},
        {"1 < 2", "1 < 2"},
        {"a<>b", "a<>b"},
        {"a<>b>c", "a\nc"},
        {"<style>unclosed", "unclosed"},
        {"", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(html_to_text(c.input), c.want);
    }
}

// A space becomes &nbsp;, the quote and apostrophe become numeric references, curly quotes get
// named ones, and an existing "&amp;" is escaped again; the tab and newline around "line" go
// because trimming comes after escaping.
TEST(HtmlQuote, EscapesThenTrims) {
    Case const cases[] = {
        {"a b", "a&nbsp;b"},
        {"<a href=\"x\">Tom's & Jerry</a>",
         "&lt;a&nbsp;href=&#34;x&#34;&gt;Tom&#39;s&nbsp;&amp;&nbsp;Jerry&lt;/a&gt;"},
        {"\u201Cquoted\u201D", "&ldquo;quoted&rdquo;"},
        {"\tline\n", "line"},
        {"&amp;", "&amp;amp;"},
        {"", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(html_quote(c.input), c.want);
    }
}

// Numeric references work with or without the semicolon. "&ampx" and "&copy2020" decode by their
// known prefix, and "&notit;" decodes as "&not" followed by "it;". Zero, surrogates, values above
// U+10FFFF and overflowing numbers become U+FFFD, while 128 and 0x9F map to the euro sign and Y
// with diaeresis as HTML5 specifies. Unknown names stay as written.
TEST(HtmlUnquote, DecodesReferencesThenTrims) {
    Case const cases[] = {
        {"&lt;b&gt; &amp; &quot;x&quot; &#39;y&#39;", "<b> & \"x\" 'y'"},
        {"&#34;&#x22;&#X22;&#34", "\"\"\"\""},
        {"&eacute;t&eacute;", "\u00E9t\u00E9"},
        {"&NotEqualTilde;", "\u2242\u0338"},
        {"&ampx &copy2020", "&x \u00A92020"},
        {"&notit; &notin;", "\u00ACit; \u2209"},
        {"&nosuch; & &; &#; &#x;", "&nosuch; & &; &#; &#x;"},
        {"&#0;&#xD800;&#x110000;&#99999999999999999999;", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"&#128;&#x9F;", "\u20AC\u0178"},
        {"&#x1F600;", "\U0001F600"},
        {" &nbsp;x&nbsp; ", "x"},
        {"", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(html_unquote(c.input), c.want);
    }
}

// Encodes one code point as UTF-8 with the template escaper's encoder.
std::string utf8(char32_t r) {
    std::string out;
    tmpl::escape::utf8::append(out, r);
    return out;
}

// html2str, htmlquote, htmlunquote and compare trim with one function: it must
// take off exactly the White_Space property's code points, no more, no fewer.
TEST(TrimSpace, TrimsExactlyTheUnicodeWhiteSpace) {
    // Surrogates are skipped because they are not scalar values and have no UTF-8 form.
    for (char32_t r = 0; r <= 0x10FFFF; ++r) {
        if (r >= 0xD800 && r <= 0xDFFF) continue;
        const std::string c = utf8(r);
        // Two copies in front and one behind check that whole runs are taken off each end, not a
        // single code point.
        const std::string text = c + c + "x" + c;
        ASSERT_EQ(config::text::trim_space(text), unicode::is_space(r) ? "x" : text)
            << std::hex << static_cast<unsigned>(r);
    }
}

TEST(TrimSpace, EachFunctionTrimsUnicodeWhiteSpace) {
    // U+0085, U+00A0, U+2000 to U+200A, U+2028, U+3000 are white space; the
    // zero width space and the Mongolian vowel separator (white space until
    // Unicode 6.3) are format characters.
    EXPECT_EQ(html_to_text("\u0085\u00A0a\u2028\u3000"), "a");
    EXPECT_EQ(html_quote("\u2000a\u200A"), "a");
    EXPECT_EQ(html_unquote("\u3000&lt;\u205F"), "<");
    EXPECT_EQ(html_to_text("\u200Ba\u180E"), "\u200Ba\u180E");
    EXPECT_EQ(html_quote("\u200Ba\uFEFF"), "\u200Ba\uFEFF");
    // The zero width space produced by the reference stays, showing that a decoded non-White_Space
    // character is not trimmed.
    EXPECT_EQ(html_unquote("&#x200B;a\u180E"), "\u200Ba\u180E");
}

// Strictly increasing names also rule out duplicates; the square brackets around each reference
// check that decoding stops at the semicolon and leaves the neighbouring text alone.
TEST(HtmlUnquote, TableIsTheWholeHtml5ListInSearchOrder) {
    auto const table = named_references();
    ASSERT_EQ(table.size(), 2231u);
    for (std::size_t i = 1; i < table.size(); ++i)
        ASSERT_LT(table[i - 1].name, table[i].name) << table[i].name;
    for (auto const& entry : table) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(html_unquote("[&" + std::string(entry.name) + "]"),
                  "[" + std::string(entry.text) + "]");
    }
}

TEST(HtmlQuote, UnquoteUndoesQuote) {
    // Not for spaces: they come back as U+00A0, which "&nbsp;" names.
    for (const char* text : {"<a>Tom's&Jerry\"</a>", "\u201Cq\u201D"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(html_unquote(html_quote(text)), text);
    }
}

}  // namespace
}  // namespace rookery::template_funcs
