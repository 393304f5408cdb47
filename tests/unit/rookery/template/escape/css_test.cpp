/*
 * Unit tests for the CSS escaping helpers. css_escape rewrites CSS-special ASCII as backslash hex
 * escapes. css_value_filter passes ordinary property values, replaces risky ones with ZgotmplZ,
 * and returns the value as given when the content is marked Content::css. decode_css undoes
 * backslash escapes, and ends_with_css_keyword matches a trailing keyword. The filter cases that
 * spell a blocked keyword with escapes or a NUL show that the filter judges the decoded text, not
 * the raw spelling.
 */
#include "rookery/template/escape/css.hpp"

#include <gtest/gtest.h>

namespace rookery::tmpl::escape {
namespace {

// The expected text shows which bytes change. NUL, tab, newline, form feed, carriage return and
// the characters " & ' ( ) + / : ; < > { } each become a backslash plus lowercase hex, and a
// backslash is doubled. Other control bytes, DEL and non-ASCII pass unchanged. A blank follows an
// escape when the next byte is a hex digit or whitespace, as in \2f before 0 and \9 before the
// newline's escape.
TEST(CssEscape, HexEscapesWithSeparatingBlank) {
    const std::string in =
        std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\t\n\x0b\x0c\r\x0e\x0f", 16) +
        "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f" +
        " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNO"
        "PQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\x7f"
        "\u00A0\u0100\u2028\u2029\ufeff\U0001D11E";
    const std::string want = std::string("\\0\x01\x02\x03\x04\x05\x06\x07") +
                             "\x08\\9 \\a\x0b\\c \\d\x0e\x0f" +
                             "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f" +
                             " !\\22#$%\\26\\27\\28\\29*\\2b,-.\\2f 0123456789\\3a\\3b\\3c=\\3e?"
                             "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\\\]^_`abcdefghijklmno"
                             "pqrstuvwxyz\\7b|\\7d~\x7f"
                             "\u00A0\u0100\u2028\u2029\ufeff\U0001D11E";
    EXPECT_EQ(css_escape(in, Content::plain), want);
    // Every character that could close the style element is hex-escaped. The trailing blank after
    // \3e appears at the end of the input, as it would before a hex digit.
    EXPECT_EQ(css_escape("</style>", Content::plain), "\\3c\\2fstyle\\3e ");
}

TEST(CssValueFilter, PassesSafeValuesAndBlocksTheRest) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"foo", "foo"},
        {"0px", "0px"},
        {"-5px", "-5px"},
        {"+.33em", "+.33em"},
        {"12.5%", "12.5%"},
        {".foo", ".foo"},
        {"#48f", "#48f"},
        {"-moz-corner-radius", "-moz-corner-radius"},
        {"U+00-FF, U+980-9FF", "U+00-FF, U+980-9FF"},
        {"color: red", "color: red"},
        {"<!--", "ZgotmplZ"},
        {"-->", "ZgotmplZ"},
        {"</style", "ZgotmplZ"},
        {"\"", "ZgotmplZ"},
        {"'", "ZgotmplZ"},
        {"`", "ZgotmplZ"},
        {"/* foo */", "ZgotmplZ"},
        {"[href=~", "ZgotmplZ"},
        {"expression(alert(1337))", "ZgotmplZ"},
        {"Expression", "ZgotmplZ"},
        {"-moz-binding", "ZgotmplZ"},
        {"-expr\\0ession(alert(1337))", "ZgotmplZ"},
        {"-express\\69 on(alert(1337))", "ZgotmplZ"},
        {"-exp\\000052 ession(alert(1337))", "ZgotmplZ"},
        {"-expre\\0000073sion",
         "-expre\x07"
         "3sion"},  // decoded, and no keyword left
        {"@import url evil.css", "ZgotmplZ"},
    };
    for (const auto& [in, want] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(css_value_filter(in, Content::plain), want);
    }
    // The length 12 is needed because a plain literal would stop at the NUL. The result shows that
    // a NUL inside the keyword does not hide it from the filter.
    EXPECT_EQ(css_value_filter(std::string("-expr\0ession", 12), Content::plain), "ZgotmplZ");
    // With Content::css, a value that Content::plain would refuse is returned unchanged.
    EXPECT_EQ(css_value_filter("color: expression(x)", Content::css), "color: expression(x)");
}

TEST(DecodeCss, DecodesEscapes) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"foo\\", "foo"},
        {"foo\\\\", "foo\\"},
        {"\\A", "\n"},
        {"\\0a", "\n"},
        {"\\00000a", "\n"},
        {"\\1234 5",
         "\u1234"
         "5"},
        {"\\1234\\20 5",
         "\u1234"
         " 5"},
        {"\\1234\r\n5",
         "\u1234"
         "5"},
        {"\\12345", "\U00012345"},
        {"\\110000",
         "\U00011000"
         "0"},  // past U+10FFFF: the last digit is text
        {"\\\"", "\""},
        {"\\. .", ". ."},
        {"The \\3c i\\3equick\\3c/i\\3e", "The <i>quick</i>"},
    };
    for (const auto& [in, want] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(decode_css(in), want);
    }
    // Seven zeros exceed the six hex digits one escape may take, so \000000 decodes to NUL and the
    // a stays literal text.
    EXPECT_EQ(decode_css("\\000000a"), std::string("\0a", 2));
}

// The cases show that matching ignores case and that the keyword must end the string. It must also
// not be preceded by a name character: "xurl" fails, while " url" and "background:URL" match.
TEST(CssKeyword, EndsWithKeywordNotInsideAName) {
    EXPECT_TRUE(ends_with_css_keyword("url", "url"));
    EXPECT_TRUE(ends_with_css_keyword("background:URL", "url"));
    EXPECT_TRUE(ends_with_css_keyword(" url", "url"));
    EXPECT_FALSE(ends_with_css_keyword("xurl", "url"));
    EXPECT_FALSE(ends_with_css_keyword("ur", "url"));
}

}  // namespace
}  // namespace rookery::tmpl::escape
