/*
 * Checks the JavaScript escapers. js_val_escape writes a value as JSON-like script, and
 * js_str_escape, js_tmpl_lit_escape and js_regexp_escape escape text inside a string, a template
 * literal or a regexp literal. is_js_type judges script type attributes, and next_js_ctx decides
 * whether a following "/" divides or starts a regexp. One shared table requires all the text
 * escapers, and js_val_escape, to write non-printable code points in the same way.
 */
#include "rookery/template/escape/js.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace rookery::tmpl::escape {
namespace {

using value::Value;

// js_val_escape takes its arguments as a span, so one value is passed as a one-element span.
std::string val(const Value& v) { return js_val_escape(std::span<const Value>(&v, 1)); }

TEST(JsValEscape, WritesValuesAsPaddedJson) {
    const std::pair<Value, const char*> cases[] = {
        {Value(42), " 42 "},
        {Value(-42), " -42 "},
        {Value(std::uint64_t{1} << 53), " 9007199254740992 "},
        {Value((std::uint64_t{1} << 53) + 1), " 9007199254740993 "},
        {Value(1.0), " 1 "},
        {Value(-0.5), " -0.5 "},
        {Value(1.0 / 256), " 0.00390625 "},
        {Value(std::copysign(0.0, -1.0)), " -0 "},
        {Value(1e21), " 1e+21 "},
        {Value(1e-7), " 1e-7 "},
        {Value(true), " true "},
        {Value(), " null "},
        {Value(""), "\"\""},
        {Value("foo"), "\"foo\""},
        {Value("\r\n\u2028\u2029"), "\"\\r\\n\\u2028\\u2029\""},
        {Value("\t\x0b\b\f"), "\"\\t\\u000b\\b\\f\""},
        {Value("</script><!--&-->"), "\"\\u003c/script\\u003e\\u003c!--\\u0026--\\u003e\""},
        {Value("\"quoted\\\""), "\"\\\"quoted\\\\\\\"\""},
        {Value("bad\xff"), "\"bad\\ufffd\""},
        {Value("\U0001D11E"), "\"\U0001D11E\""},
        {Value(value::List{}), "[]"},
        {Value(value::List{Value(42), Value("foo"), Value()}), "[42,\"foo\",null]"},
        {Value(value::Map{{"b", Value(1)}, {"a<", Value(value::List{Value(true)})}}),
         "{\"a\\u003c\":[true],\"b\":1}"},
        {Value::content(value::Kind::js, "alert(1)"), "alert(1)"},
        {Value::content(value::Kind::js_str, "it\\'s"), "\"it\\'s\""},
        {Value::html("<b>"), "\"\\u003cb\\u003e\""},
    };
    for (const auto& [v, want] : cases) {
        SCOPED_TRACE(want);
        EXPECT_EQ(val(v), want);
    }
}

TEST(JsValEscape, ValuesWithoutJsonBecomeCommentedNull) {
    // NaN, infinities and complex numbers have no JSON form, so each becomes null preceded by a
    // comment giving the reason, and the result is still padded.
    EXPECT_EQ(val(Value(std::numeric_limits<double>::quiet_NaN())),
              " /* json: unsupported value: NaN */null ");
    EXPECT_EQ(val(Value(-std::numeric_limits<double>::infinity())),
              " /* json: unsupported value: -Inf */null ");
    EXPECT_EQ(val(Value(std::complex<double>(1, 2))),
              " /* json: unsupported type: complex128 */null ");
}

TEST(JsValEscape, SeveralValuesArePrintedAsOneString) {
    const Value args[] = {Value(1), Value(2), Value("<x>")};
    // Several arguments are joined into one string first: here "1 2<x>", with a space only between
    // the two numbers, and the result is then quoted and escaped.
    EXPECT_EQ(js_val_escape(args), "\"1 2\\u003cx\\u003e\"");
}

TEST(JsStrEscape, EscapesEverythingThatEndsAStringOrTheElement) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"foo", "foo"},
        {"\t\n\r\v\f", "\\t\\n\\r\\u000b\\f"},
        {"\u2028\u2029", "\\u2028\\u2029"},
        {"\\n", "\\\\n"},
        {"\"'`", "\\u0022\\u0027\\u0060"},
        {"&amp;", "\\u0026amp;"},
        {"</script>", "\\u003c\\/script\\u003e"},
        {"<!--", "\\u003c!--"},
        {"-->", "--\\u003e"},
        {"+ADw-script+AD4-", "\\u002bADw-script\\u002bAD4-"},
        {"foo\xA0"
         "bar",
         "foo\xA0"
         "bar"},  // invalid UTF-8 passes
        {"foo\xed\xa0\x80"
         "bar",
         "foo\xed\xa0\x80"
         "bar"},  // a surrogate too
        {"${x}", "${x}"},
    };
    for (const auto& [in, want] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(js_str_escape(in, Content::plain), want);
    }
    EXPECT_EQ(js_str_escape(std::string("\0", 1), Content::plain), "\\u0000");
    // JSStr keeps its backslash escapes but still gets the HTML specials.
    EXPECT_EQ(js_str_escape("a\\nb <b>", Content::js_str), "a\\nb \\u003cb\\u003e");
}

TEST(JsEscapers, WriteCharactersThatAreNotPrintableAsEscapes) {
    // Code points on each side of the printable class's boundaries, the same
    // in every JS context. U+FDFF has been a symbol (So) since Unicode 14, so
    // it passes like its neighbours; the noncharacters before them do not.
    const std::pair<const char*, const char*> cases[] = {
        {"\u009F\u00A0\u00A1", "\\u009f\\u00a0\u00A1"},
        {"\u00AC\u00AD\u00AE", "\u00AC\\u00ad\u00AE"},
        {"\u0085", "\\u0085"},
        {"\u0377\u0378", "\u0377\\u0378"},
        {"\u200A\u200B\u2010", "\\u200a\\u200b\u2010"},
        {"\u2027\u2028\u2029\u202A", "\u2027\\u2028\\u2029\\u202a"},
        {"\u3000\u3001", "\\u3000\u3001"},
        {"\uE000\uF8FF\uF900", "\\ue000\\uf8ff\uF900"},
        {"\uFDCF\uFDD0", "\uFDCF\\ufdd0"},
        {"\uFDEF\uFDF0", "\\ufdef\uFDF0"},
        {"\uFDFC\uFDFD\uFDFE\uFDFF", "\uFDFC\uFDFD\uFDFE\uFDFF"},
        {"\uFEFF", "\\ufeff"},
        {"\uFFFD\uFFFE\uFFFF", "\uFFFD\\ufffe\\uffff"},
        {"\U0001F600\U0001FAF8", "\U0001F600\U0001FAF8"},
        {"\U0001FAF9", "\\ud83e\\udef9"},
        {"\U000E0001", "\\udb40\\udc01"},
        {"\U0010FFFF", "\\udbff\\udfff"},
        {"x\xC3\"y", "x\xC3\\u0022y"},
    };
    for (const auto& [in, want] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(js_str_escape(in, Content::plain), want);
        EXPECT_EQ(js_str_escape(in, Content::js_str), want);
        EXPECT_EQ(js_tmpl_lit_escape(in), want);
        EXPECT_EQ(js_regexp_escape(in), want);
        // In a JSON string an invalid byte becomes U+FFFD instead.
        if (std::string_view(in).find('\xC3') != std::string_view::npos) continue;
        // js_val_escape must give the same escapes, wrapped in quotes.
        EXPECT_EQ(val(Value(in)), "\"" + std::string(want) + "\"");
    }
}

TEST(JsTmplLitEscape, AlsoEscapesSubstitutions) {
    // Inside a template literal "$", "{" and "}" are escaped as well, so a value cannot open or
    // close a substitution.
    EXPECT_EQ(js_tmpl_lit_escape("${ asd } ` `"), "\\u0024\\u007b asd \\u007d \\u0060 \\u0060");
    EXPECT_EQ(js_tmpl_lit_escape("\\"), "\\\\");
}

TEST(JsRegexpEscape, EscapesMetacharacters) {
    // An empty pattern gives "(?:)" because "//" would start a line comment. Metacharacters get
    // backslashes, and so does each "-" of "<!--".
    const std::pair<const char*, const char*> cases[] = {
        {"", "(?:)"},
        {"foo", "foo"},
        {"\\n", "\\\\n"},
        {"</script>", "\\u003c\\/script\\u003e"},
        {"<![CDATA[", "\\u003c!\\[CDATA\\["},
        {"]]>", "\\]\\]\\u003e"},
        {"<!--", "\\u003c!\\-\\-"},
        {"*+?", "\\*\\u002b\\?"},
        {"[](){}", "\\[\\]\\(\\)\\{\\}"},
        {"$foo|x.y", "\\$foo\\|x\\.y"},
        {"x^y", "x\\^y"},
    };
    for (const auto& [in, want] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(js_regexp_escape(in), want);
    }
}

TEST(JsType, RecognisesScriptMimeTypes) {
    // The type is trimmed and compared without case, and parameters after ";" are ignored. module,
    // JSON and JSON-LD count as script, while the empty type does not.
    for (const char* t :
         {"text/javascript", "TEXT/JavaScript", "module", "application/json", "application/ld+json",
          " text/javascript ; charset=utf-8", "text/x-ecmascript"})
        EXPECT_TRUE(is_js_type(t)) << t;
    for (const char* t : {"", "text/template", "text/html", "application/x-js", "javascript"})
        EXPECT_FALSE(is_js_type(t)) << t;
}

TEST(NextJsCtx, JudgesSlashByPrecedingToken) {
    // Trailing whitespace, U+2028 included, is skipped to reach the last token. After an
    // identifier, a number, ")", "]" or a postfix "++", "/" divides. After "(", "}", "=", an
    // operator or a keyword such as return or typeof, it starts a regexp. "x---" ends in a binary
    // "-", "42." is a number, and "preturn" is only an identifier.
    const std::pair<const char*, JsCtx> cases[] = {
        {"", JsCtx::regexp},  // the preceding context stays
        {"x", JsCtx::div_op},       {"x ", JsCtx::div_op},     {"x\u2028", JsCtx::div_op},
        {")", JsCtx::div_op},       {"]", JsCtx::div_op},      {"}", JsCtx::regexp},
        {"(", JsCtx::regexp},       {"=", JsCtx::regexp},      {"+", JsCtx::regexp},
        {"x++", JsCtx::div_op},     {"x---", JsCtx::regexp},   {"42.", JsCtx::div_op},
        {"x.", JsCtx::regexp},      {"return", JsCtx::regexp}, {"x = typeof", JsCtx::regexp},
        {"preturn", JsCtx::div_op}, {"1", JsCtx::div_op},
    };
    for (const auto& [in, want] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(next_js_ctx(in, JsCtx::regexp), want);
    }
    // Text that is all whitespace keeps the context passed in, whichever it is.
    EXPECT_EQ(next_js_ctx("  ", JsCtx::div_op), JsCtx::div_op);
}

}  // namespace
}  // namespace rookery::tmpl::escape
