/*
 * Tests substr, which cuts text by characters rather than bytes and throws SubstrError when no
 * part can be cut. The cases show the start rules: a negative start counts as zero, a start past
 * the character count wraps by that count, and a start equal to the count gives empty text. A
 * length that runs past the end stops at the end.
 */
#include "rookery/template_funcs/substr.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace rookery::template_funcs {
namespace {

TEST(Substr, CountsCharactersAndWrapsTheStart) {
    // start plus this length overflows int64, and the case expects the part simply to run to the
    // end.
    constexpr auto huge = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* text;
        std::int64_t start, length;
        const char* want;
    };
    // Worked starts on "abc": 5 wraps to 5 mod 3 = 2, giving "c"; 6 wraps to 0, giving "ab"; -2
    // becomes 0. The invalid byte 0xFF counts as one character and comes out as U+FFFD; the
    // literal is split before "b" so that b is not read as another hex digit of the escape.
    Case const cases[] = {
        {"h\u00E9llo", 1, 3, "\u00E9ll"},
        {"abc", 5, 1, "c"},
        {"abc", 6, 2, "ab"},
        {"abc", 3, 1, ""},
        {"abc", -2, 2, "ab"},
        {"abc", 1, 10, "bc"},
        {"abc", 1, huge, "bc"},
        {"abc", 1, 0, ""},
        {"abc", 0, 3, "abc"},
        {"", 0, 5, ""},
        {"", -1, 1, ""},
        {"\U0001F600x\u4E2D", 1, 2, "x\u4E2D"},
        {"a\xFF"
         "b",
         1, 2,
         "\uFFFD"
         "b"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        SCOPED_TRACE(c.start);
        EXPECT_EQ(substr(c.text, c.start, c.length), c.want);
    }
}

// Refused: a non-zero start on empty text, which has no count to wrap by, and a negative length,
// whose end falls before the start; the message reports both numbers.
TEST(Substr, RefusesWhatHasNoPart) {
    struct Case {
        const char* text;
        std::int64_t start, length;
        const char* error;
    };
    Case const cases[] = {
        {"", 1, 1, "start 1 lies beyond the empty text"},
        {"abc", 2, -1, "length -1 ends the part before its start 2"},
        {"", 0, -1, "length -1 ends the part before its start 0"},
        {"abc", 0, std::numeric_limits<std::int64_t>::min(),
         "length -9223372036854775808 ends the part before its start 0"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.error);
        try {
            substr(c.text, c.start, c.length);
            ADD_FAILURE() << "accepted";
        } catch (const SubstrError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

}  // namespace
}  // namespace rookery::template_funcs
