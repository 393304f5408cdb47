/*
 * Exercises a dynamic value that can hold nil, booleans, signed and unsigned integers, floats,
 * complex numbers, texts with content kinds, lists, maps, times and functions. The tests pin its
 * default text form, its truth rules, how texts are shared on copy and move, the kind each C++
 * type maps to, the zero values returned by accessors of another kind, and deep equality.
 */
#include "rookery/value/value.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace rookery::value {
namespace {

TEST(Value, DefaultTextForms) {
    using namespace std::chrono;
    // Fractional seconds print without trailing zeros, so 120 ms shows as .12.
    Time t{sys_days{2009y / November / 10} + 23h + 4min + 5s + 120ms, 0, "UTC"};
    // Midnight on 2 January UTC with an offset of -7 × 3600 s prints as local time, 17:00 on 1
    // January, followed by the offset and the zone name.
    Time zoned{sys_days{2020y / January / 2}, -7 * 3600, "MST"};
    // Floats print in shortest form and switch to exponent form when the decimal exponent is 6 or
    // more or below -4: 100000.0 stays plain while 1000000.0 becomes 1e+06, and 0.0001 stays plain
    // while 0.00001 becomes 1e-05. Maps print with their keys sorted, so b, a, c come out as a, b,
    // c.
    struct Case {
        Value v;
        const char* want;
    } cases[] = {
        {Value::nil(), "<nil>"},
        {true, "true"},
        {false, "false"},
        {42, "42"},
        {-7, "-7"},
        {std::uint64_t{18446744073709551615u}, "18446744073709551615"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {3.5, "3.5"},
        {1.0, "1"},
        {100000.0, "100000"},
        {1000000.0, "1e+06"},
        {1234567.0, "1.234567e+06"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {-0.0, "-0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::complex<double>(1, 2), "(1+2i)"},
        {std::complex<double>(1.5, -0.5), "(1.5-0.5i)"},
        {"text", "text"},
        {Value::html("<b>x</b>"), "<b>x</b>"},
        {List{1, "a", Value::nil(), List{2, 3}}, "[1 a <nil> [2 3]]"},
        {Map{{"b", 2}, {"a", 1}, {"c", Map{{"x", true}}}}, "map[a:1 b:2 c:map[x:true]]"},
        {List{}, "[]"},
        {Map{}, "map[]"},
        {t, "2009-11-10 23:04:05.12 +0000 UTC"},
        {zoned, "2020-01-01 17:00:00 -0700 MST"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.v.to_string(), c.want);
    }
}

// The zero value of each kind is false, including empty text, empty lists and empty maps; any
// non-zero content is true, so the text "0" and a list holding 0 are both true.
TEST(Value, TruthRules) {
    struct Case {
        Value v;
        bool want;
    } cases[] = {
        {Value::nil(), false},
        {false, false},
        {true, true},
        {0, false},
        {-1, true},
        {0u, false},
        {0.0, false},
        {0.5, true},
        {"", false},
        {"0", true},
        {List{}, false},
        {List{0}, true},
        {Map{}, false},
        {Map{{"a", 0}}, true},
        {std::complex<double>(0, 0), false},
        {std::complex<double>(0, 1), true},
        {Value::html(""), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.v.truth(), c.want) << c.v.to_string();
    }
}

TEST(Value, TextsShortAndLongShareCorrectly) {
    std::string long_text(100, 'x');
    Value a(long_text);
    Value b = a;
    // Moving out of a must leave it nil, while b, copied first, keeps the same long text.
    Value c = std::move(a);
    EXPECT_TRUE(a.is_nil());
    EXPECT_EQ(b.text(), long_text);
    EXPECT_EQ(c.text(), long_text);
    EXPECT_EQ(b.text().data(), c.text().data());  // shared, not copied
    Value small("abcdefghijklmnopqrstuvw");       // 23 bytes: inline
    Value copy = small;
    EXPECT_EQ(copy.text(), "abcdefghijklmnopqrstuvw");
    b = small;
    EXPECT_EQ(b.text(), small.text());
    c = c;  // self-assignment keeps the value
    EXPECT_EQ(c.text(), long_text);
}

TEST(Value, KindsAndAccessors) {
    EXPECT_EQ(Value(1).kind(), Kind::int64);
    // Narrower and unsigned C++ types widen: short to int64, size_t to uint64 and float to
    // float64.
    EXPECT_EQ(Value(short{1}).kind(), Kind::int64);
    EXPECT_EQ(Value(1u).kind(), Kind::uint64);
    EXPECT_EQ(Value(std::size_t{1}).kind(), Kind::uint64);
    EXPECT_EQ(Value(1.5f).kind(), Kind::float64);
    EXPECT_EQ(Value("x").kind(), Kind::string);
    EXPECT_EQ(Value(std::string_view("x")).kind(), Kind::string);
    EXPECT_EQ(Value(true).kind(), Kind::boolean);
    EXPECT_TRUE(Value::content(Kind::js, "a").is_text());
    EXPECT_EQ(Value::content(Kind::url, "/a").type_name(), "template.URL");
    EXPECT_EQ(Value(1).type_name(), "int");
    EXPECT_EQ(Value(List{}).type_name(), "[]interface {}");

    Value m = Map{{"Website", "example.org"}};
    ASSERT_NE(m.find("Website"), nullptr);
    EXPECT_EQ(m.find("Website")->text(), "example.org");
    EXPECT_EQ(m.find("Email"), nullptr);
    EXPECT_EQ(Value(1).find("a"), nullptr);

    Value f = Function([](std::span<const Value> args) { return Value(args.size()); });
    Value args[] = {1, 2};
    // The function returns args.size(), a size_t, which maps to uint64, so as_uint reads 2.
    EXPECT_EQ(f.function()(args).as_uint(), 2u);
    EXPECT_EQ(f, f);
    EXPECT_NE(f, Value(Function([](std::span<const Value>) { return Value(); })));
}

TEST(Value, AccessorsOfAnotherKindGiveZeroValues) {
    Value s("text");
    EXPECT_EQ(s.as_int(), 0);
    EXPECT_EQ(s.as_uint(), 0u);
    EXPECT_FALSE(s.as_bool());
    EXPECT_EQ(s.as_double(), 0.0);
    EXPECT_TRUE(s.list().empty());
    EXPECT_TRUE(s.map().empty());
    EXPECT_FALSE(static_cast<bool>(s.function()));
    EXPECT_EQ(s.time().zone, "UTC");
    EXPECT_EQ(Value(5).text(), "");
    // Content made with a kind that is not text, such as list, falls back to a plain string.
    EXPECT_EQ(Value::content(Kind::list, "x").kind(), Kind::string);
}

TEST(Value, DeepEquality) {
    EXPECT_EQ(Value(List{1, "a"}), Value(List{1, "a"}));
    EXPECT_NE(Value(List{1, "a"}), Value(List{1, "b"}));
    // Equality compares kinds as well as contents: 1 and 1u differ, and so do a text and html
    // holding the same bytes.
    EXPECT_NE(Value(1), Value(1u));
    EXPECT_NE(Value("a"), Value::html("a"));
    EXPECT_EQ(Value(Map{{"a", List{}}}), Value(Map{{"a", List{}}}));
}

}  // namespace
}  // namespace rookery::value

namespace rookery::value {
namespace {

// A default string_view has a null data pointer; making text of it must be safe.
TEST(Value, EmptyViewMakesEmptyText) {
    // The view has size zero and null data; is_text shows that the result is still a text value
    // rather than nil.
    Value v(std::string_view{});
    EXPECT_TRUE(v.is_text());
    EXPECT_EQ(v.text(), "");
    EXPECT_EQ(Value::html(std::string_view{}).text(), "");
}

}  // namespace
}  // namespace rookery::value
