/*
 * Checks check_preconditions, which weighs If-Match, If-Unmodified-Since, If-None-Match and
 * If-Modified-Since against Validators. Validators holds a modification time in nanoseconds and an
 * entity tag, and the result is proceed, not_modified or failed. It also checks is_range_allowed,
 * which decides whether If-Range lets a Range apply, and unix_seconds.
 */
#include "rookery/static/conditional.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace rookery::static_files {
namespace {

// The time sits half a second past a whole second, so at_mtime matches only because the fractional
// part is dropped; before and after lie one second either side.
constexpr std::int64_t mtime_ns = 1700000000LL * 1'000'000'000 + 500'000'000;
constexpr const char* at_mtime = "Tue, 14 Nov 2023 22:13:20 GMT";
constexpr const char* before = "Tue, 14 Nov 2023 22:13:19 GMT";
constexpr const char* after = "Tue, 14 Nov 2023 22:13:21 GMT";

http::Fields fields(std::vector<std::pair<const char*, const char*>> list) {
    http::Fields f;
    for (const auto& [name, value] : list) f.add(name, value);
    return f;
}

TEST(Conditional, PreconditionsInTheOrderOfRfc7232) {
    using P = Precondition;
    // If-Match, when present, decides in place of If-Unmodified-Since, and a failing If-Match wins
    // over If-None-Match. An empty etag matches only "*", and dates that do not parse count as
    // absent.
    const struct {
        std::vector<std::pair<const char*, const char*>> request;
        const char* etag;
        P expected;
    } cases[] = {
        {{}, "", P::proceed},
        {{{"If-Modified-Since", at_mtime}}, "", P::not_modified},  // sub-second part ignored
        {{{"If-Modified-Since", after}}, "", P::not_modified},
        {{{"If-Modified-Since", before}}, "", P::proceed},
        {{{"If-Modified-Since", "yesterday"}}, "", P::proceed},
        {{{"If-Unmodified-Since", before}}, "", P::failed},
        {{{"If-Unmodified-Since", at_mtime}}, "", P::proceed},
        {{{"If-Unmodified-Since", "garbage"}}, "", P::proceed},
        {{{"If-Match", "*"}}, "", P::proceed},
        {{{"If-Match", "\"abc\""}}, "", P::failed},
        {{{"If-Match", "\"x\", \"abc\""}}, "\"abc\"", P::proceed},
        {{{"If-Match", "W/\"abc\""}}, "\"abc\"", P::failed},  // If-Match compares strongly
        {{{"If-Match", "*"}, {"If-Unmodified-Since", before}}, "", P::proceed},
        {{{"If-None-Match", "*"}}, "", P::not_modified},
        {{{"If-None-Match", "\"abc\""}}, "", P::proceed},
        {{{"If-None-Match", "W/\"abc\""}}, "\"abc\"", P::not_modified},
        // If-None-Match present: If-Modified-Since is not looked at.
        {{{"If-None-Match", "\"abc\""}, {"If-Modified-Since", after}}, "", P::proceed},
        {{{"If-Match", "\"abc\""}, {"If-None-Match", "*"}}, "", P::failed},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& [n, v] : c.request) trace += std::string(n) + ": " + v + "; ";
        SCOPED_TRACE(trace);
        EXPECT_EQ(check_preconditions("GET", fields(c.request), Validators{mtime_ns, c.etag}),
                  c.expected);
    }
}

TEST(Conditional, DatesCountOnlyWithAModificationTime) {
    // A default-built Validators carries no modification time, so both date conditions are skipped
    // and the request proceeds.
    EXPECT_EQ(check_preconditions("GET", fields({{"If-Modified-Since", after}}), Validators{}),
              Precondition::proceed);
    EXPECT_EQ(check_preconditions("GET", fields({{"If-Unmodified-Since", before}}), Validators{}),
              Precondition::proceed);
}

TEST(Conditional, IfRange) {
    // A date in If-Range allows the range only when it equals the modification time in seconds,
    // and a tag only when it equals the etag. Without a modification time a date never matches.
    const Validators v{mtime_ns, ""};
    EXPECT_TRUE(is_range_allowed("GET", fields({}), v));
    EXPECT_TRUE(is_range_allowed("GET", fields({{"If-Range", at_mtime}}), v));
    EXPECT_FALSE(is_range_allowed("GET", fields({{"If-Range", after}}), v));
    EXPECT_FALSE(is_range_allowed("GET", fields({{"If-Range", "\"abc\""}}), v));
    EXPECT_TRUE(is_range_allowed("GET", fields({{"If-Range", "\"abc\""}}), {mtime_ns, "\"abc\""}));
    EXPECT_FALSE(is_range_allowed("GET", fields({{"If-Range", at_mtime}}), Validators{}));
}

TEST(Conditional, UnixSecondsRoundDown) {
    // Division rounds toward negative infinity: 1,999,999,999 ns is 1 s and -1 ns is -1 s, not 0.
    EXPECT_EQ(unix_seconds(1'999'999'999), 1);
    EXPECT_EQ(unix_seconds(-1), -1);
    EXPECT_EQ(unix_seconds(0), 0);
}

}  // namespace
}  // namespace rookery::static_files
