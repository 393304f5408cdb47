/*
 * Tests the comparison functions eq, lt, le, gt, ge and ne directly; each returns bool or throws
 * ComparisonError with one of three fixed texts. outcome folds both results into one string, so a
 * table column can hold either.
 */
#include "rookery/template_funcs/comparisons.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <string>
#include <vector>

namespace rookery::template_funcs {
namespace {

using value::Value;

constexpr const char* invalid = "invalid type for comparison";
constexpr const char* incompatible = "incompatible types for comparison";
constexpr const char* missing = "missing argument for comparison";

// "true", "false" or the failure's text.
std::string outcome(const std::function<bool()>& run) {
    try {
        return run() ? "true" : "false";
    } catch (const ComparisonError& e) {
        return e.what();
    }
}

// eq tests the first argument against each of the rest and is true at the first match; values
// compare only within one basic kind, HTML counting as text, so int against float or uint is
// incompatible. Checking stops at a match, so an odd argument after an equal one is never reached.
TEST(Eq, ComparesByBasicKind) {
    struct Case {
        const char* name;
        std::vector<Value> args;
        const char* want;
    };
    Case const cases[] = {
        {"int", {Value(1), Value(1)}, "true"},
        {"int differs", {Value(1), Value(2)}, "false"},
        {"uint", {Value(7u), Value(7u)}, "true"},
        {"float", {Value(1.5), Value(1.5)}, "true"},
        {"bool", {Value(true), Value(false)}, "false"},
        {"complex", {Value(std::complex<double>(1, 2)), Value(std::complex<double>(1, 2))}, "true"},
        {"text", {Value("a"), Value("a")}, "true"},
        {"html counts as text", {Value::html("a"), Value("a")}, "true"},
        {"any of the others", {Value("a"), Value("b"), Value("a")}, "true"},
        {"none of the others", {Value("a"), Value("b"), Value("c")}, "false"},
        {"int and float", {Value(1), Value(1.0)}, incompatible},
        {"int and uint", {Value(1), Value(1u)}, incompatible},
        {"equal before the odd one", {Value(1), Value(1), Value("x")}, "true"},
        {"odd one reached", {Value(1), Value(2), Value("x")}, incompatible},
        {"single argument", {Value(1)}, missing},
        {"nil first", {Value(), Value(1)}, invalid},
        {"nil first, nothing else", {Value()}, invalid},
        {"nil further", {Value(1), Value()}, invalid},
        {"list", {Value(value::List{}), Value(value::List{})}, invalid},
        {"map", {Value(1), Value(value::Map{})}, invalid},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The first argument goes alone and the rest as a span; a one-element vector gives an
        // empty span, reported as missing unless the first value is nil, which is invalid before
        // anything else.
        EXPECT_EQ(outcome([&] { return eq(c.args[0], std::span(c.args).subspan(1)); }), c.want);
    }
}

// Ordering works on int, uint, float and text, text by bytes so "B" sorts before "a". Bool and
// complex are invalid for lt, le, gt and ge, yet ne still answers. Nil and time are invalid for
// all five. A kind mismatch is reported as incompatible, even bool against int.
TEST(Ordering, LessAndItsRelatives) {
    struct Case {
        const char* name;
        Value a, b;
        const char *lt, *le, *gt, *ge, *ne;
    };
    Case const cases[] = {
        {"ints", Value(1), Value(2), "true", "true", "false", "false", "true"},
        {"equal ints", Value(2), Value(2), "false", "true", "false", "true", "false"},
        {"negative", Value(-5), Value(-6), "false", "false", "true", "true", "true"},
        {"uints", Value(3u), Value(2u), "false", "false", "true", "true", "true"},
        {"floats", Value(0.5), Value(0.25), "false", "false", "true", "true", "true"},
        {"texts by bytes", Value("B"), Value("a"), "true", "true", "false", "false", "true"},
        {"prefix first", Value("ab"), Value("abc"), "true", "true", "false", "false", "true"},
        {"int and float", Value(1), Value(1.5), incompatible, incompatible, incompatible,
         incompatible, incompatible},
        {"bool and int", Value(true), Value(1), incompatible, incompatible, incompatible,
         incompatible, incompatible},
        {"bools", Value(true), Value(true), invalid, invalid, invalid, invalid, "false"},
        {"complex", Value(std::complex<double>(1, 0)), Value(std::complex<double>(1, 0)), invalid,
         invalid, invalid, invalid, "false"},
        {"nil", Value(), Value(1), invalid, invalid, invalid, invalid, invalid},
        {"time", Value(value::Time{}), Value(value::Time{}), invalid, invalid, invalid, invalid,
         invalid},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome([&] { return lt(c.a, c.b); }), c.lt);
        EXPECT_EQ(outcome([&] { return le(c.a, c.b); }), c.le);
        EXPECT_EQ(outcome([&] { return gt(c.a, c.b); }), c.gt);
        EXPECT_EQ(outcome([&] { return ge(c.a, c.b); }), c.ge);
        EXPECT_EQ(outcome([&] { return ne(c.a, c.b); }), c.ne);
    }
}

}  // namespace
}  // namespace rookery::template_funcs
