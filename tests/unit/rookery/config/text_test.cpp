/*
 * Tests for the configuration text helpers: trimming ASCII and Unicode white space, splitting into
 * fields, lower-casing, trimming a given character and cleaning paths.
 */
#include "rookery/config/text.hpp"

#include <gtest/gtest.h>

namespace rookery::config::text {
namespace {

// Only white-space code points are trimmed, at either end; bytes that do not form valid UTF-8 are
// left alone.
TEST(ConfigText, TrimSpaceRemovesAsciiAndUnicodeWhiteSpace) {
    const std::pair<const char*, const char*> cases[] = {
        {"  a b \t\r\n", "a b"},
        {"\xC2\xA0x\xE3\x80\x80", "x"},      // U+00A0, U+3000
        {"\xE2\x80\x8Ax\xC2\x85", "x"},      // U+200A, U+0085
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // U+200B is no white space
        {"x\xC3\xA9", "x\xC3\xA9"},          // a letter at the end stays
        {"\xA0x\xC2", "\xA0x\xC2"},          // broken UTF-8 stays
        {"", ""},
        {" \t ", ""},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(trim_space(in), out);
    }
}

TEST(ConfigText, FieldsSplitAtRunsOfWhiteSpace) {
    EXPECT_EQ(fields("  static:public \t download\xC2\xA0x "),
              (std::vector<std::string_view>{"static:public", "download", "x"}));
    EXPECT_TRUE(fields(" \n ").empty());
}

TEST(ConfigText, LowerAndTrimChar) {
    // lower changes only ASCII letters; the two-byte letter keeps its upper-case form.
    EXPECT_EQ(lower("HTTPPort\xC3\x89"), "httpport\xC3\x89");
    // trim_char removes every repeat of the character at both ends, and a string made only of that
    // character becomes empty.
    EXPECT_EQ(trim_char("//img//", '/'), "img");
    EXPECT_EQ(trim_char("\"\"", '"'), "");
}

// clean_path keeps '..' that climbs above a relative start, drops '..' above the root, joins
// repeated slashes and returns "." for an empty result.
TEST(ConfigText, CleanPath) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "."},
        {".", "."},
        {"/", "/"},
        {"//a//b/", "/a/b"},
        {"/a/./b/..", "/a"},
        {"/../a", "/a"},
        {"a/../..", ".."},
        {"../../x", "../../x"},
        {"a/b/../../..", ".."},
        {"./bin", "bin"},
        {"/a/b/../c/.", "/a/c"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(clean_path(in), out);
    }
}

}  // namespace
}  // namespace rookery::config::text
