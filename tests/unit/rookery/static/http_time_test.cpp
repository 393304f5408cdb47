/*
 * Checks parse_http_date, which turns an HTTP date in any of three accepted forms into seconds
 * since the Unix epoch. The forms are fixed-length with a day name, dashed with a two-digit year,
 * or asctime. It refuses other layouts, impossible dates, hours of 24, trailing text and zones
 * other than GMT.
 */
#include "rookery/static/http_time.hpp"

#include <gtest/gtest.h>

namespace rookery::static_files {
namespace {

TEST(HttpTime, ReadsTheThreeForms) {
    constexpr std::int64_t t = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"), t);
    EXPECT_EQ(parse_http_date("Sunday, 06-Nov-94 08:49:37 GMT"), t);
    // The asctime form pads a one-digit day with a blank, and a zero-padded day is accepted as
    // well.
    EXPECT_EQ(parse_http_date("Sun Nov  6 08:49:37 1994"), t);
    EXPECT_EQ(parse_http_date("Sun Nov 06 08:49:37 1994"), t);
    EXPECT_EQ(parse_http_date("Thu, 01 Jan 1970 00:00:00 GMT"), 0);
    // A two-digit year lands in the century giving the expected seconds in both the 94 and 23
    // cases.
    EXPECT_EQ(parse_http_date("Tuesday, 14-Nov-23 22:13:20 GMT"), 1700000000);
}

TEST(HttpTime, RefusesEverythingElse) {
    for (const char* text :
         {"", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Nov 1994 08:49:37 UTC",
          "Sun, 6 Nov 1994 08:49:37 GMT", "Sun, 31 Feb 1994 08:49:37 GMT",
          "Sun, 06 Nov 1994 24:00:00 GMT", "Xyz, 06 Nov 1994 08:49:37 GMT",
          "Sun, 06 Nov 1994 08:49:37 GMT ", "1994-11-06T08:49:37Z", "784111777"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_http_date(text).has_value());
    }
}

}  // namespace
}  // namespace rookery::static_files
