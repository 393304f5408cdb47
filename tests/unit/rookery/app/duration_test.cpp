/*
 * Checks format_duration. Zero is "0s". Below a second the largest of ns, µs and ms is used, with
 * trailing zeros dropped. From a minute up, hours and minutes are written before the seconds, with
 * inner zero units kept and nanosecond precision; a negative duration keeps its sign in front.
 */
#include "rookery/app/duration.hpp"

#include <gtest/gtest.h>

namespace rookery::app {
namespace {

TEST(Duration, StandardNotation) {
    using namespace std::chrono;
    struct Case {
        nanoseconds d;
        const char* text;
    } cases[] = {
        {0ns, "0s"},
        {1ns, "1ns"},
        {999ns, "999ns"},
        {1500ns, "1.5\xC2\xB5s"},
        {24277ns, "24.277\xC2\xB5s"},
        {2ms, "2ms"},
        {1234567ns, "1.234567ms"},
        {1s, "1s"},
        {61500ms, "1m1.5s"},
        {1h, "1h0m0s"},
        {3723000000001ns, "1h2m3.000000001s"},
        {-1500ns, "-1.5\xC2\xB5s"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_duration(c.d), c.text) << c.d.count();
}

}  // namespace
}  // namespace rookery::app
