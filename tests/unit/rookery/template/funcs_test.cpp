/*
 * Calls the comparison builtins and the three escapers directly, without parsing a template, and
 * checks the contents of the builtin table. eq_text and lt_text turn either a boolean result or a
 * thrown runtime_error into text, so an expected failure is compared through its message like any
 * other outcome.
 */
#include "rookery/template/funcs.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace rookery::tmpl {
namespace {

using value::List;
using value::Value;

// The comparison's result as text, or its failure's text.
std::string eq_text(const Value& a, std::vector<Value> others) {
    try {
        return builtin_eq(a, others) ? "true" : "false";
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

std::string lt_text(const Value& a, const Value& b) {
    try {
        return builtin_lt(a, b) ? "true" : "false";
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

// Values compare by basic kind. Signed and unsigned integers compare by value, so -1 does not
// equal the largest uint64, and an HTML value compares as a string. An int against a float fails.
// The others are checked in order and the check stops at the first match, so a later incompatible
// value fails only when no earlier one matched.
TEST(Funcs, EqualityByBasicKind) {
    EXPECT_EQ(eq_text(1, {1}), "true");
    EXPECT_EQ(eq_text(1, {2, 3, 1}), "true");
    EXPECT_EQ(eq_text("a", {"b", "a"}), "true");
    EXPECT_EQ(eq_text(1, {1u}), "true");
    EXPECT_EQ(eq_text(-1, {std::uint64_t{18446744073709551615u}}), "false");
    EXPECT_EQ(eq_text(1.5, {1.5}), "true");
    EXPECT_EQ(eq_text(true, {true}), "true");
    EXPECT_EQ(eq_text(std::complex<double>(1, 1), {std::complex<double>(1, 1)}), "true");
    EXPECT_EQ(eq_text(Value::html("a"), {"a"}), "true");
    EXPECT_EQ(eq_text(1, {1.0}), "incompatible types for comparison");
    EXPECT_EQ(eq_text(1, {1, 1.0}), "true");  // stops at the first match
    EXPECT_EQ(eq_text(1, {2, 1.0}), "incompatible types for comparison");
    EXPECT_EQ(eq_text(1, {}), "missing argument for comparison");
    // A nil compares false against a string and true against another nil; neither case throws.
    EXPECT_EQ(eq_text(Value::nil(), {"a"}), "false");
    EXPECT_EQ(eq_text(Value::nil(), {Value::nil()}), "true");
    // Lists are never comparable, even when they hold equal elements; the message names both the
    // value and its type.
    EXPECT_EQ(eq_text(List{1}, {List{1}}), "non-comparable type [1]: []interface {}");
}

// Ordering compares signed and unsigned integers by value, so -1 is less than 1u but 1u is not
// less than -1. Strings order lexicographically, so "b" is not less than "ab". Bools, complex
// numbers, nil and lists have no order at all.
TEST(Funcs, Ordering) {
    EXPECT_EQ(lt_text(1, 2), "true");
    EXPECT_EQ(lt_text(2, 1), "false");
    EXPECT_EQ(lt_text(-1, 1u), "true");
    EXPECT_EQ(lt_text(1u, -1), "false");
    EXPECT_EQ(lt_text(1.5, 2.5), "true");
    EXPECT_EQ(lt_text("a", "b"), "true");
    EXPECT_EQ(lt_text("b", "ab"), "false");
    EXPECT_EQ(lt_text(1, 1.5), "incompatible types for comparison");
    EXPECT_EQ(lt_text(true, false), "invalid type for comparison");
    EXPECT_EQ(lt_text(std::complex<double>(1, 0), std::complex<double>(2, 0)),
              "invalid type for comparison");
    EXPECT_EQ(lt_text(Value::nil(), 1), "invalid type for comparison");
    EXPECT_EQ(lt_text(1, List{}), "invalid type for comparison");
}

TEST(Funcs, Escapers) {
    EXPECT_EQ(html_escape("<a href=\"x\">'&'</a>\0"),
              "&lt;a href=&#34;x&#34;&gt;&#39;&amp;&#39;&lt;/a&gt;");
    // Given an explicit length, the NUL byte reaches html_escape and is replaced by a multi-byte
    // sequence rather than dropped.
    EXPECT_EQ(html_escape(std::string_view("a\0b", 3)),
              "a\xEF\xBF\xBD"
              "b");
    // Backslash, both quotes, <, >, &, = and control bytes become escapes, while DEL and é pass
    // through and U+2028 is escaped.
    EXPECT_EQ(js_escape("\\'\"<>&= \x01\x7f é\u2028"),
              "\\\\\\'\\\"\\u003C\\u003E\\u0026\\u003D \\u0001\x7f é\\u2028");
    // A space becomes +, reserved bytes and each UTF-8 byte of é are percent-encoded, and ~ . _ -
    // are left as they are.
    EXPECT_EQ(query_escape("a b+c&d=é~._-"), "a+b%2Bc%26d%3D%C3%A9~._-");
}

TEST(Funcs, JsWritesCharactersThatAreNotPrintableAsEscapes) {
    // Code points on each side of the printable class's boundaries. U+FDFF
    // has been a symbol (So) since Unicode 14, so it passes like its
    // neighbours U+FDFC and U+FDFD; the noncharacters before them do not.
    const std::pair<const char*, const char*> cases[] = {
        {"\u009F", "\\u009F"},
        {"\u00A0", "\\u00A0"},
        {"\u00A1", "\u00A1"},
        {"\u00AC\u00AD\u00AE", "\u00AC\\u00AD\u00AE"},
        {"\u0085", "\\u0085"},
        {"\u0377\u0378", "\u0377\\u0378"},
        {"\u1680", "\\u1680"},
        {"\u200A\u200B\u2010", "\\u200A\\u200B\u2010"},
        {"\u2027\u2028\u2029\u202A", "\u2027\\u2028\\u2029\\u202A"},
        {"\u3000\u3001", "\\u3000\u3001"},
        {"\uD7FB\uD7FC", "\uD7FB\\uD7FC"},
        {"\uE000\uF8FF\uF900", "\\uE000\\uF8FF\uF900"},
        {"\uFDCF\uFDD0", "\uFDCF\\uFDD0"},
        {"\uFDEF\uFDF0", "\\uFDEF\uFDF0"},
        {"\uFDFC\uFDFD\uFDFE\uFDFF", "\uFDFC\uFDFD\uFDFE\uFDFF"},
        {"\uFEFF", "\\uFEFF"},
        {"\uFFF8\uFFF9\uFFFC", "\\uFFF8\\uFFF9\uFFFC"},
        {"\uFFFD\uFFFE\uFFFF", "\uFFFD\\uFFFE\\uFFFF"},
        {"\U0001F600\U0001FAF8", "\U0001F600\U0001FAF8"},
        // Beyond the BMP a \u escape holds one UTF-16 unit: a surrogate pair.
        {"\U0001FAF9", "\\uD83E\\uDEF9"},
        {"\U000E0001", "\\uDB40\\uDC01"},
        {"\U0010FFFF", "\\uDBFF\\uDFFF"},
        // Invalid UTF-8 passes a byte at a time, so what follows a stray lead
        // byte is still escaped.
        {"\xC3'", "\xC3\\'"},
        {"\xE2\x80<", "\xE2\x80\\u003C"},
        {"\xF0\x9F\x98", "\xF0\x9F\x98"},
        {"\xED\xA0\x80", "\xED\xA0\x80"},
    };
    // The input is streamed after a failure so that the message shows which case failed.
    for (const auto& [in, want] : cases) EXPECT_EQ(js_escape(in), want) << in;
}

// The table holds exactly these 19 names, so adding or removing a builtin means changing this list
// too.
TEST(Funcs, TableHasEveryBuiltin) {
    for (const char* name :
         {"and", "or", "not", "len", "index", "slice", "print", "printf", "println", "html", "js",
          "urlquery", "call", "eq", "ne", "lt", "le", "gt", "ge"}) {
        EXPECT_EQ(builtins().count(name), 1u) << name;
    }
    EXPECT_EQ(builtins().size(), 19u);
}

}  // namespace
}  // namespace rookery::tmpl
