/*
 * Tests map_get, which walks a value through a list of keys, going one map deeper for each key.
 * Keys are matched by their text form, so a string, HTML text, integer, unsigned, boolean or float
 * key all find the entry whose key reads the same. It gives nil when a key is absent, when the
 * walk reaches a value that is not a map, or when no key is given at all.
 */
#include "rookery/template_funcs/map_get.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace rookery::template_funcs {
namespace {

using value::Map;
using value::Value;

TEST(MapGet, LooksUpByTextFormAndDescends) {
    // The map's keys are all strings; "1", "true" and "1.5" are what the integer, boolean and
    // float keys below turn into as text.
    Value const data(Map{
        {"RouterPattern", Value("/hello")},
        {"1", Value(10)},
        {"true", Value("yes")},
        {"1.5", Value(2.5)},
        {"inner", Value(Map{{"name", Value("ann")}, {"n", Value(7u)}})},
    });
    struct Case {
        const char* name;
        std::vector<Value> keys;
        Value want;
    };
    // "no key" gives nil, not the map itself, and "past a non-map" gives nil because the string
    // "/hello" cannot be descended into.
    Case const cases[] = {
        {"text key", {Value("RouterPattern")}, Value("/hello")},
        {"html key", {Value::html("RouterPattern")}, Value("/hello")},
        {"integer key", {Value(1)}, Value(10)},
        {"unsigned key", {Value(1u)}, Value(10)},
        {"boolean key", {Value(true)}, Value("yes")},
        {"float key", {Value(1.5)}, Value(2.5)},
        {"nested", {Value("inner"), Value("name")}, Value("ann")},
        {"nested unsigned", {Value("inner"), Value("n")}, Value(7u)},
        {"whole entry", {Value("inner")}, Value(Map{{"name", Value("ann")}, {"n", Value(7u)}})},
        {"absent", {Value("Website")}, Value()},
        {"absent nested", {Value("inner"), Value("age")}, Value()},
        {"past a non-map", {Value("RouterPattern"), Value("x")}, Value()},
        {"no key", {}, Value()},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(map_get(data, c.keys), c.want);
    }
}

TEST(MapGet, NotAMapGivesNoValue) {
    Value const key("a");
    for (Value const& v : {Value(), Value("a"), Value(1), Value(value::List{Value("a")})}) {
        SCOPED_TRACE(v.to_string());
        // A span over the single key, the form map_get takes its keys in.
        EXPECT_TRUE(map_get(v, std::span(&key, 1)).is_nil());
    }
}

}  // namespace
}  // namespace rookery::template_funcs
