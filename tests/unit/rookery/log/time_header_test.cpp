/*
 * Checks that time_header renders a moment as "YYYY/MM/DD HH:MM:SS.mmm " (with a trailing space)
 * in the process's local zone. It also checks the overload that takes a broken-down std::tm and a
 * millisecond count. Tests that change the zone set it back to UTC before they end, so later tests
 * see UTC.
 */
#include "rookery/log/time_header.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/unit/rookery/log/capture_sink.hpp"

namespace rookery::log {
namespace {

using namespace std::chrono;
using testing::moment;

// Builds the string from data() and size(), so the header compares directly with a string literal.
std::string text(const TimeHeader& h) { return std::string(h.data(), h.size()); }

TEST(TimeHeader, FixedMomentsInLocalTime) {
    testing::use_utc();
    // Milliseconds are cut, not rounded: 999600 µs gives .999, and 999999 ns, just under a
    // millisecond, gives .000. The epoch and 29 February 2024 check the date part.
    const std::pair<system_clock::time_point, const char*> cases[] = {
        {moment(5, 33, 43, milliseconds(123)), "2026/12/16 05:33:43.123 "},
        {moment(23, 59, 59, microseconds(999600)), "2026/12/16 23:59:59.999 "},
        {moment(0, 0, 0), "2026/12/16 00:00:00.000 "},
        {moment(13, 5, 9, nanoseconds(999999)), "2026/12/16 13:05:09.000 "},
        {system_clock::time_point{}, "1970/01/01 00:00:00.000 "},
        {sys_days{year{2024} / 2 / 29} + hours(12) + milliseconds(7), "2024/02/29 12:00:00.007 "},
    };
    for (const auto& [when, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(text(time_header(when)), expected);
    }
}

TEST(TimeHeader, FollowsTheLocalZone) {
    ::setenv("TZ", "UTC-2", 1);  // two hours east of UTC
    ::tzset();
    // 23:30 on the 16th plus two hours crosses midnight, so the date must become the 17th as well.
    EXPECT_EQ(text(time_header(moment(23, 30, 0, milliseconds(5)))), "2026/12/17 01:30:00.005 ");
    // This is an EXPECT and not an ASSERT, so this line also runs after a failure, and the zone
    // goes back to UTC.
    testing::use_utc();
}

TEST(TimeHeader, BrokenDownTime) {
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so 11 is December.
    local.tm_year = 9999 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 60;  // a leap second still takes two digits
    EXPECT_EQ(text(time_header(local, 999)), "9999/12/31 23:59:60.999 ");
}

}  // namespace
}  // namespace rookery::log
