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
    EXPECT_EQ(eq_text(Value::nil(), {"a"}), "false");
    EXPECT_EQ(eq_text(Value::nil(), {Value::nil()}), "true");
    EXPECT_EQ(eq_text(List{1}, {List{1}}), "non-comparable type [1]: []interface {}");
}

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
    EXPECT_EQ(html_escape(std::string_view("a\0b", 3)),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(js_escape("\\'\"<>&= \x01\x7f é\u2028"),
              "\\\\\\'\\\"\\u003C\\u003E\\u0026\\u003D \\u0001\x7f é\\u2028");
    EXPECT_EQ(query_escape("a b+c&d=é~._-"), "a+b%2Bc%26d%3D%C3%A9~._-");
}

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
