/*
 * Checks the character-class predicates three ways. A table of code points on each side of range
 * boundaries gives the expected answer of every predicate. A scan of the whole code space checks
 * how the classes nest. A last test checks that the generated range tables are sorted, disjoint
 * and separated by gaps. Values past U+10FFFF, the all-ones value among them, must fall in no
 * class.
 */
#include "rookery/unicode/classes.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "rookery/unicode/tables.hpp"

namespace rookery::unicode {
namespace {

// Formats a code point for failure messages, padded to at least four hex digits: 0x85 gives U+0085
// and 0x10FFFF gives U+10FFFF. The 16-byte buffer also holds the widest value, U+FFFFFFFF, which
// is ten characters plus the terminator.
std::string hex(char32_t r) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(r));
    return buf;
}

// One table row holds the code point, the expected answer of each predicate in the order letter,
// digit, print, space, and a note that is printed with any mismatch.
struct Case {
    char32_t r;
    bool letter, digit, print, space;
    const char* why;
};

// Code points on both sides of range boundaries, with what the Unicode data
// says of each.
constexpr Case cases[] = {
    {0x0000, false, false, false, false, "NUL, a control"},
    {0x0008, false, false, false, false, "backspace, just below the white space run"},
    {0x0009, false, false, false, true, "tab starts the control white space run"},
    {0x000D, false, false, false, true, "carriage return ends it"},
    {0x000E, false, false, false, false, "shift out, just after it"},
    {0x001F, false, false, false, false, "last C0 control"},
    {0x0020, false, false, true, true, "space: the one printable space"},
    {0x0021, false, false, true, false, "!"},
    {0x002F, false, false, true, false, "/ just below the digits"},
    {0x0030, false, true, true, false, "0"},
    {0x0039, false, true, true, false, "9"},
    {0x003A, false, false, true, false, ": just above the digits"},
    {0x0040, false, false, true, false, "@ just below A"},
    {0x0041, true, false, true, false, "A"},
    {0x005A, true, false, true, false, "Z"},
    {0x005B, false, false, true, false, "[ just above Z"},
    {0x005F, false, false, true, false, "_ is punctuation, not a letter"},
    {0x007E, false, false, true, false, "~, last printable ASCII"},
    {0x007F, false, false, false, false, "DEL"},
    {0x0080, false, false, false, false, "first C1 control"},
    {0x0085, false, false, false, true, "next line: a control, yet white space"},
    {0x009F, false, false, false, false, "last C1 control"},
    {0x00A0, false, false, false, true, "no-break space: white space, not printable"},
    {0x00A1, false, false, true, false, "inverted exclamation mark"},
    {0x00AA, true, false, true, false, "feminine ordinal indicator, Lo"},
    {0x00AD, false, false, false, false, "soft hyphen, a format character"},
    {0x00B2, false, false, true, false, "superscript two: a number, not a digit"},
    {0x00B5, true, false, true, false, "micro sign, Ll"},
    {0x00D7, false, false, true, false, "multiplication sign between letters"},
    {0x00E9, true, false, true, false, "e acute"},
    {0x0300, false, false, true, false, "combining grave accent, a mark"},
    {0x0378, false, false, false, false, "unassigned in Greek"},
    {0x0660, false, true, true, false, "Arabic-Indic digit zero"},
    {0x0669, false, true, true, false, "Arabic-Indic digit nine"},
    {0x066A, false, false, true, false, "Arabic percent sign after the digits"},
    {0x1680, false, false, false, true, "Ogham space mark"},
    {0x1681, true, false, true, false, "Ogham letter beith"},
    {0x1FFF, false, false, false, false, "unassigned before the general punctuation"},
    {0x2000, false, false, false, true, "en quad starts the space run"},
    {0x200A, false, false, false, true, "hair space ends it"},
    {0x200B, false, false, false, false, "zero width space: format, not white space"},
    {0x200F, false, false, false, false, "right-to-left mark"},
    {0x2010, false, false, true, false, "hyphen"},
    {0x2027, false, false, true, false, "hyphenation point before the separators"},
    {0x2028, false, false, false, true, "line separator"},
    {0x2029, false, false, false, true, "paragraph separator"},
    {0x202A, false, false, false, false, "left-to-right embedding"},
    {0x202F, false, false, false, true, "narrow no-break space"},
    {0x205F, false, false, false, true, "medium mathematical space"},
    {0x2060, false, false, false, false, "word joiner"},
    {0x3000, false, false, false, true, "ideographic space"},
    {0x3001, false, false, true, false, "ideographic comma"},
    {0x4E00, true, false, true, false, "first CJK unified ideograph"},
    {0xD7FF, false, false, false, false, "unassigned before the surrogates"},
    {0xD800, false, false, false, false, "first surrogate"},
    {0xDFFF, false, false, false, false, "last surrogate"},
    {0xE000, false, false, false, false, "first private use"},
    {0xF8FF, false, false, false, false, "last private use"},
    {0xF900, true, false, true, false, "CJK compatibility ideograph"},
    {0xFDCF, false, false, true, false, "Arabic ligature salaamuhu alaynaa, So"},
    {0xFDD0, false, false, false, false, "first noncharacter of the Arabic block"},
    {0xFDEF, false, false, false, false, "last noncharacter of the Arabic block"},
    {0xFDF0, true, false, true, false, "Arabic ligature salla, Lo"},
    {0xFDFD, false, false, true, false, "Arabic ligature bismillah, So"},
    {0xFDFF, false, false, true, false, "Arabic ligature azza wa jall, So since Unicode 14"},
    {0xFE00, false, false, true, false, "variation selector, a mark"},
    {0xFEFF, false, false, false, false, "byte order mark, a format character"},
    {0xFF10, false, true, true, false, "fullwidth digit zero"},
    {0xFFF8, false, false, false, false, "unassigned before the specials"},
    {0xFFF9, false, false, false, false, "interlinear annotation anchor, format"},
    {0xFFFC, false, false, true, false, "object replacement character"},
    {0xFFFD, false, false, true, false, "replacement character"},
    {0xFFFE, false, false, false, false, "noncharacter"},
    {0xFFFF, false, false, false, false, "noncharacter"},
    {0x10000, true, false, true, false, "Linear B syllable, first code point past the BMP"},
    {0x1D7CE, false, true, true, false, "mathematical bold digit zero"},
    {0x1F600, false, false, true, false, "grinning face"},
    {0x1FAF8, false, false, true, false, "rightwards pushing hand, new in Unicode 15"},
    {0x1FAF9, false, false, false, false, "unassigned after it"},
    {0x20000, true, false, true, false, "first CJK extension B ideograph"},
    {0xE0001, false, false, false, false, "language tag, format"},
    {0xE0100, false, false, true, false, "variation selector 17, a mark"},
    {0xEFFFF, false, false, false, false, "unassigned"},
    {0xF0000, false, false, false, false, "plane 15 private use"},
    {0x10FFFD, false, false, false, false, "last private use"},
    {0x10FFFF, false, false, false, false, "last code point, a noncharacter"},
    {0x110000, false, false, false, false, "past the last code point"},
    {0xFFFFFFFF, false, false, false, false, "the lexer's end of input"},
};

// Every row checks all four predicates, each with its own message, so a range shifted by one shows
// the exact code point and class that moved; a letter range ending one past U+005A, for example,
// would be reported at U+005B.
TEST(UnicodeClasses, BoundaryTable) {
    for (const Case& c : cases) {
        EXPECT_EQ(is_letter(c.r), c.letter) << hex(c.r) << " " << c.why;
        EXPECT_EQ(is_digit(c.r), c.digit) << hex(c.r) << " " << c.why;
        EXPECT_EQ(is_print(c.r), c.print) << hex(c.r) << " " << c.why;
        EXPECT_EQ(is_space(c.r), c.space) << hex(c.r) << " " << c.why;
    }
}

// Walks all 0x110000 code points from U+0000 through U+10FFFF; char32_t is at least 32 bits wide,
// so the loop ends without wrapping. ASSERT stops at the first failure, so one wrong range gives
// one message rather than thousands.
TEST(UnicodeClasses, ClassesNestAsTheCategoriesDo) {
    // Letters and digits are printable; no white space is a letter or a digit,
    // and U+0020 is the only printable one.
    for (char32_t r = 0; r <= 0x10FFFF; ++r) {
        if (is_letter(r) || is_digit(r)) {
            ASSERT_TRUE(is_print(r)) << hex(r);
        }
        if (is_space(r)) {
            ASSERT_FALSE(is_letter(r) || is_digit(r)) << hex(r);
            // Among white space only U+0020 may be printable: U+00A0 and U+3000 are white space
            // yet must not be printable.
            ASSERT_EQ(is_print(r), r == 0x20) << hex(r);
        }
        // Letters and digits are disjoint: U+0660, for instance, is a digit and never also a
        // letter.
        ASSERT_FALSE(is_letter(r) && is_digit(r)) << hex(r);
    }
}

TEST(UnicodeClasses, TablesAreSortedDisjointRanges) {
    // The boundary rows hold answers from this version's data, so tables generated from other data
    // fail this check.
    EXPECT_EQ(unicode_version(), "15.0.0");
    // Each table is walked alike; the loop needs only empty, size, indexing and the lo and hi
    // bounds of each entry.
    for (auto table : {letter_table(), digit_table(), print_table(), space_table()}) {
        // An empty table would pass the loop below without checking anything.
        ASSERT_FALSE(table.empty());
        for (std::size_t i = 0; i < table.size(); ++i) {
            // Ranges are inclusive at both ends, so lo equal to hi is a range of one code point.
            EXPECT_LE(table[i].lo, table[i].hi) << hex(table[i].lo);
            EXPECT_LE(table[i].hi, 0x10FFFFu) << hex(table[i].hi);
            // Adjacent ranges would have been merged by the generator.
            if (i > 0) {
                // Requiring lo to be strictly greater than hi + 1 leaves at least one code point
                // between neighbours. After a range ending at 0x39, a next range starting at 0x3A
                // fails while one starting at 0x3B passes. The same check forces ascending order
                // with no overlap.
                EXPECT_GT(table[i].lo, table[i - 1].hi + 1) << hex(table[i].lo);
            }
        }
    }
}

}  // namespace
}  // namespace rookery::unicode
