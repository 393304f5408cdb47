/*
 * Tests DataMap::to_value over a run of clear-and-set steps that repeat, reorder, change and
 * shrink the entries and switch value kinds, checking both the printed text and each entry's kind.
 * Keys print in sorted order whatever the order in which they were set.
 */
#include "rookery/context/data_map.hpp"

#include <gtest/gtest.h>

namespace rookery::context {
namespace {

using value::Value;

// to_value may hand out the map it built for an earlier request: whatever the
// entries went through since, the map must show exactly the entries now.
TEST(DataMap, ToValueAlwaysShowsTheCurrentEntries) {
    DataMap d;
    EXPECT_EQ(d.to_value().to_string(), "map[]");
    d.set("Website", "example.com");
    d.set("Email", "me@example.com");
    EXPECT_EQ(d.to_value().to_string(), "map[Email:me@example.com Website:example.com]");

    // Each step lists the entries to set after a clear and the text that to_value should print for
    // them.
    struct Step {
        std::vector<std::pair<std::string, Value>> sets;
        std::string want;
    };
    // Neighbouring steps reuse keys with the same, changed or differently kinded values (html
    // text, positive and negative zero, signed and unsigned integers), so a map carried over from
    // the previous step would show stale content or kind.
    const std::vector<Step> steps{
        {{{"Website", "example.com"}, {"Email", "me@example.com"}},
         "map[Email:me@example.com Website:example.com]"},
        {{{"Email", "me@example.com"}, {"Website", "example.com"}},
         "map[Email:me@example.com Website:example.com]"},
        {{{"Website", "example.org"}, {"Email", "me@example.com"}},
         "map[Email:me@example.com Website:example.org]"},
        {{{"Website", "example.org"}}, "map[Website:example.org]"},
        {{{"Website", Value::html("example.org")}}, "map[Website:example.org]"},
        {{{"N", 0.0}}, "map[N:0]"},
        {{{"N", -0.0}}, "map[N:-0]"},
        {{{"N", 1}}, "map[N:1]"},
        {{{"N", 1u}}, "map[N:1]"},
        {{{"L", "a text long enough to be kept in shared storage"}},
         "map[L:a text long enough to be kept in shared storage]"},
        {{{"L", "a text long enough to be kept in shared storage"}},
         "map[L:a text long enough to be kept in shared storage]"},
        {{}, "map[]"},
    };
    for (const Step& s : steps) {
        d.clear();
        for (const auto& [k, v] : s.sets) d.set(k, v);
        const Value v = d.to_value();
        EXPECT_EQ(v.to_string(), s.want);
        // The size check catches an entry left over from a larger earlier step.
        ASSERT_EQ(v.map().size(), s.sets.size());
        for (const auto& [k, want] : s.sets) {
            ASSERT_NE(v.find(k), nullptr) << k;
            // Kinds are compared because html and plain text print alike, as do 1 and 1u.
            EXPECT_EQ(v.find(k)->kind(), want.kind()) << k;
        }
    }
    // A map handed out earlier never changes.
    d.clear();
    d.set("A", "1");
    // before is taken while A is 1; setting A again must leave it unchanged.
    const Value before = d.to_value();
    d.set("A", "2");
    EXPECT_EQ(before.to_string(), "map[A:1]");
    EXPECT_EQ(d.to_value().to_string(), "map[A:2]");
}

}  // namespace
}  // namespace rookery::context
