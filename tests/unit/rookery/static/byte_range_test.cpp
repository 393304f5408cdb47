/*
 * Checks parse_range, which reads a Range field against a content size. It returns a verdict of
 * whole, ranges, unsatisfiable or invalid, and fills a vector of start-and-length ranges.
 * content_range formats one range for a Content-Range field. Each case compares both the verdict
 * and the printed ranges.
 */
#include "rookery/static/byte_range.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rookery::static_files {
namespace {

// Prints each range as start+length followed by a blank, so an empty vector prints as the empty
// string the cases expect.
std::string show(const std::vector<ByteRange>& ranges) {
    std::string s;
    for (const auto& r : ranges)
        s += std::to_string(r.start) + "+" + std::to_string(r.length) + " ";
    return s;
}

TEST(ByteRange, ReadsAgainstTheSize) {
    // Worked examples on size 100: "bytes=-10" is a suffix of ten bytes, start 100-10=90, printed
    // 90+10. "bytes=50-500" is cut at the end to length 100-50=50. A range starting at or past the
    // size is dropped, so "200-300, 0-1" keeps only 0+2.
    const struct {
        const char* field;
        std::uint64_t size;
        RangeVerdict verdict;
        const char* ranges;
    } cases[] = {
        {"", 100, RangeVerdict::whole, ""},
        {"items=0-1", 100, RangeVerdict::whole, ""},  // unknown unit: ignored
        {"bytes=0-9", 100, RangeVerdict::ranges, "0+10 "},
        {"bytes=90-", 100, RangeVerdict::ranges, "90+10 "},
        {"bytes=-10", 100, RangeVerdict::ranges, "90+10 "},
        {"bytes=-200", 100, RangeVerdict::ranges, "0+100 "},
        {"bytes=50-500", 100, RangeVerdict::ranges, "50+50 "},
        {"bytes=0-0, 5-6 ,-1", 100, RangeVerdict::ranges, "0+1 5+2 99+1 "},
        {"bytes=100-", 100, RangeVerdict::unsatisfiable, ""},
        {"bytes=200-300", 100, RangeVerdict::unsatisfiable, ""},
        {"bytes=-0", 100, RangeVerdict::unsatisfiable, ""},
        {"bytes=0-", 0, RangeVerdict::unsatisfiable, ""},
        {"bytes=-5", 0, RangeVerdict::unsatisfiable, ""},
        {"bytes=200-300, 0-1", 100, RangeVerdict::ranges, "0+2 "},
        {"bytes=5-1", 100, RangeVerdict::invalid, ""},
        {"bytes=a-b", 100, RangeVerdict::invalid, ""},
        {"bytes=5", 100, RangeVerdict::invalid, ""},
        {"bytes=--5", 100, RangeVerdict::invalid, ""},
        {"bytes=-", 100, RangeVerdict::invalid, ""},
        {"bytes=99999999999999999999-", 100, RangeVerdict::invalid, ""},
        {"bytes=,", 100, RangeVerdict::whole, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        std::vector<ByteRange> ranges;
        EXPECT_EQ(parse_range(c.field, c.size, ranges), c.verdict);
        EXPECT_EQ(show(ranges), c.ranges);
    }
}

TEST(ByteRange, ContentRange) {
    // The last byte shown is start+length-1, so {0,10} ends at 9 and {99,1} ends at 99.
    EXPECT_EQ((ByteRange{0, 10}).content_range(100), "bytes 0-9/100");
    EXPECT_EQ((ByteRange{99, 1}).content_range(100), "bytes 99-99/100");
}

}  // namespace
}  // namespace rookery::static_files
