/*
 * Checks sprintf, sprint, sprintln, append_sprintf and quote, which format value::Value arguments
 * with verbs and flags following Go's fmt package. Each row gives a format, its arguments and the
 * exact expected text, and check runs every row through sprintf, naming the format on a mismatch.
 * Bad verbs, missing or surplus arguments and bad indexes yield inline "%!" markers instead of
 * failing.
 */
#include "rookery/fmt/printf.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace rookery::fmt {
namespace {

using value::List;
using value::Map;
using value::Value;

// One row: the format, the arguments in order, and the whole expected output.
struct Case {
    const char* format;
    std::vector<Value> args;
    const char* want;
};

void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(sprintf(c.format, c.args), c.want) << "format " << c.format;
    }
}

// Precision on integers sets a minimum digit count and turns off zero padding, so "%08.3d" pads
// with spaces, and "%.0d" of 0 prints no digits at all. Negative hex keeps a minus sign, and the
// extreme int64 and uint64 values come out exact. %U prints at least four hex digits, and "%#U"
// appends the character only when it is printable.
TEST(Sprintf, Integers) {
    check({
        {"%d", {12345}, "12345"},
        {"%v", {-12345}, "-12345"},
        {"%5d", {42}, "   42"},
        {"%-5d|", {42}, "42   |"},
        {"%05d", {-42}, "-0042"},
        {"%+d", {42}, "+42"},
        {"% d", {42}, " 42"},
        {"%.3d", {7}, "007"},
        {"%6.3d", {7}, "   007"},
        {"%.0d", {0}, ""},
        {"%3.0d", {0}, "   "},
        {"%x", {255}, "ff"},
        {"%X", {255}, "FF"},
        {"%#x", {255}, "0xff"},
        {"%#X", {255}, "0XFF"},
        {"%x", {-255}, "-ff"},
        {"%o", {8}, "10"},
        {"%#o", {8}, "010"},
        {"%O", {8}, "0o10"},
        {"%b", {5}, "101"},
        {"%#b", {5}, "0b101"},
        {"%08.3d", {5}, "     005"},
        {"%#08x", {255}, "0x000000ff"},
        {"%c", {65}, "A"},
        {"%c", {0x4E16}, "世"},
        {"%q", {'x'}, "'x'"},
        {"%q", {'\n'}, "'\\n'"},
        {"%U", {0x1F600}, "U+1F600"},
        {"%U", {65}, "U+0041"},
        {"%#U", {65}, "U+0041 'A'"},
        {"%#U", {0xFDFF}, "U+FDFF '\uFDFF'"},
        {"%#U", {0xFDD0}, "U+FDD0"},
        {"%#U", {0xA0}, "U+00A0"},
        {"%#U", {0x20}, "U+0020 ' '"},
        {"%q", {0x3000}, "'\\u3000'"},
        {"%d", {std::uint64_t{18446744073709551615u}}, "18446744073709551615"},
        {"%d", {std::numeric_limits<std::int64_t>::min()}, "-9223372036854775808"},
        {"%x", {std::numeric_limits<std::int64_t>::min()}, "-8000000000000000"},
    });
}

// Infinities and NaN take a sign under "+" but are padded with spaces even under a "0" flag. %g
// uses the shortest form and switches to exponent notation at 1e21 and 1e-7 in these rows.
// Rounding goes to the nearest even digit, so 0.25 gives 0.2 and 2.5 gives 2. Complex values print
// as a parenthesised pair, and %d on a float gives a bad-verb marker.
TEST(Sprintf, FloatsAndComplex) {
    const double inf = std::numeric_limits<double>::infinity();
    check({
        {"%v", {3.25}, "3.25"},
        {"%f", {3.25}, "3.250000"},
        {"%.2f", {3.14159}, "3.14"},
        {"%8.2f|", {3.14159}, "    3.14|"},
        {"%-8.2f|", {3.14159}, "3.14    |"},
        {"%08.2f", {-3.14159}, "-0003.14"},
        {"%+.1f", {2.0}, "+2.0"},
        {"%e", {1234.5678}, "1.234568e+03"},
        {"%E", {1234.5678}, "1.234568E+03"},
        {"%.2e", {0.0}, "0.00e+00"},
        {"%g", {1234.5678}, "1234.5678"},
        {"%g", {1e21}, "1e+21"},
        {"%g", {1e-7}, "1e-07"},
        {"%G", {1e-7}, "1E-07"},
        {"%.3g", {1234.5678}, "1.23e+03"},
        {"%.3g", {1.0}, "1"},
        {"%f", {inf}, "+Inf"},
        {"%v", {-inf}, "-Inf"},
        {"%5.1f", {-inf}, " -Inf"},
        {"%05v", {inf}, " +Inf"},
        {"%v", {std::numeric_limits<double>::quiet_NaN()}, "NaN"},
        {"%+f", {std::numeric_limits<double>::quiet_NaN()}, "+NaN"},
        {"%+v", {5}, "5"},
        {"%b", {1.0}, "4503599627370496p-52"},
        {"%x", {1.0}, "0x1p+00"},
        {"%x", {1.5}, "0x1.8p+00"},
        {"%#.0f", {3.0}, "3."},
        {"%#g", {1.0}, "1.00000"},
        {"%v", {std::complex<double>(1, -2)}, "(1-2i)"},
        {"%.1f", {std::complex<double>(1, 2)}, "(1.0+2.0i)"},
        {"%d", {1.5}, "%!d(float64=1.5)"},
        {"%.3E", {1234.5678}, "1.235E+03"},
        {"%.3G", {1e-7}, "1E-07"},
        {"%.1f", {0.25}, "0.2"},
        {"%.0f", {2.5}, "2"},
        {"%.2f", {1e21}, "1000000000000000000000.00"},
    });
    // Precision beyond any stack buffer still gives every digit.
    std::vector<Value> big = {1e300};
    // 1e300 has 301 integer digits, plus the point and 600 decimals, so the length is 902.
    EXPECT_EQ(sprintf("%.600f", big).size(), 301u + 1 + 600);
}

// Width and precision on text count characters, not bytes, so "héllo" pads to 8 with three spaces
// and "%.2s" keeps "hé". %q escapes whatever the Unicode categories call unprintable and, with
// "+", everything outside ASCII; "%#q" uses backquotes unless the text contains one. %x
// hex-encodes bytes: the space flag separates them, and "#" adds one prefix, or one per byte when
// the space flag is also given. An html Value prints as its text under %s and is typed
// template.HTML in markers.
TEST(Sprintf, Texts) {
    check({
        {"%s", {"hello"}, "hello"},
        {"%v", {"hello"}, "hello"},
        {"%8s|", {"héllo"}, "   héllo|"},
        {"%-8s|", {"héllo"}, "héllo   |"},
        {"%.2s", {"héllo"}, "hé"},
        {"%05s", {"ab"}, "000ab"},
        {"%q", {"a\"b\n\x01\xff é\u00a0"}, "\"a\\\"b\\n\\x01\\xff é\\u00a0\""},
        {"%+q", {"é"}, "\"\\u00e9\""},
        // Printable is the Unicode data's: L, M, N, P, S and U+0020 pass, every
        // other space, control, format character, private use and unassigned
        // code point is escaped.
        {"%q", {"\u00A1\u0301\uFDCF\uFDF0\uFDFF\uFFFD\U0001F600\U0001FAF8"},
         "\"\u00A1\u0301\uFDCF\uFDF0\uFDFF\uFFFD\U0001F600\U0001FAF8\""},
        {"%q", {"\u0085\u00AD\u1680\u200B\u2028\u3000\uFEFF"},
         "\"\\u0085\\u00ad\\u1680\\u200b\\u2028\\u3000\\ufeff\""},
        {"%q", {"\u0378\uE000\uFDD0\uFDEF\uFFFE\U0001FAF9\U000E0001\U0010FFFF"},
         "\"\\u0378\\ue000\\ufdd0\\ufdef\\ufffe\\U0001faf9\\U000e0001\\U0010ffff\""},
        {"%#q", {"a\"b"}, "`a\"b`"},
        {"%#q", {"a`b"}, "\"a`b\""},
        {"%x", {"hi"}, "6869"},
        {"%X", {"hi"}, "6869"},
        {"% x", {"\x01\xab"}, "01 ab"},
        {"%#x", {"\x01\xab"}, "0x01ab"},
        {"%# X", {"\x01\xab"}, "0X01 0XAB"},
        {"%6x|", {"hi"}, "  6869|"},
        {"%s", {Value::html("<b>")}, "<b>"},
        {"%d", {Value::html("<b>")}, "%!d(template.HTML=<b>)"},
        {"%#v", {"a\tb"}, "\"a\\tb\""},
        {"%T", {"a"}, "string"},
        {"%T", {Value::nil()}, "<nil>"},
    });
}

// A list applies the verb to each element and reports a bad verb per element, but a nil element
// still prints "<nil>". Map keys come out sorted, as "map[a:1 b:2]" from b-then-a input shows. %v
// of a bare nil gives "<nil>", while other verbs give a marker.
TEST(Sprintf, BooleansListsMapsAndNil) {
    check({
        {"%t", {true}, "true"},
        {"%v", {false}, "false"},
        {"%6t|", {true}, "  true|"},
        {"%d", {true}, "%!d(bool=true)"},
        {"%t", {1}, "%!t(int=1)"},
        {"%v", {List{1, "a", 2.5}}, "[1 a 2.5]"},
        {"%d", {List{1, 2, 3}}, "[1 2 3]"},
        {"%d", {List{1, "a"}}, "[1 %!d(string=a)]"},
        {"%x", {List{255, "hi"}}, "[ff 6869]"},
        {"%v", {List{Value::nil()}}, "[<nil>]"},
        {"%d", {List{Value::nil()}}, "[<nil>]"},
        {"%v", {Map{{"b", 2}, {"a", 1}}}, "map[a:1 b:2]"},
        {"%d", {Map{{"a", 1}}}, "map[%!d(string=a):1]"},
        {"%+v", {Map{{"a", List{1}}}}, "map[a:[1]]"},
        {"%#v", {List{1, "a"}}, "[]interface {}{1, \"a\"}"},
        {"%#v", {Map{{"a", 1}}}, "map[string]interface {}{\"a\":1}"},
        {"%v", {Value::nil()}, "<nil>"},
        {"%s", {Value::nil()}, "%!s(<nil>)"},
        {"%d", {Value::nil()}, "%!d(<nil>)"},
        {"%s", {List{"a", "b"}}, "[a b]"},
    });
}

// Width and precision can come from arguments through "*": a negative width means left-justify,
// and a non-integer gives BADWIDTH or BADPREC before the value. "%[n]" picks an argument by its
// 1-based index, and an out-of-range or unreadable index gives BADINDEX. Leftover arguments are
// listed in one trailing EXTRA marker, but once an explicit index appears they are not reported,
// as the "%d %[1]d" row shows.
TEST(Sprintf, FormatFaults) {
    check({
        {"%d", {}, "%!d(MISSING)"},
        {"%d %d", {1}, "1 %!d(MISSING)"},
        {"%s", {"a", 1, Value::nil(), "b"}, "a%!(EXTRA int=1, <nil>, string=b)"},
        {"hi", {1}, "hi%!(EXTRA int=1)"},
        {"%", {}, "%!(NOVERB)"},
        {"abc%", {1}, "abc%!(NOVERB)%!(EXTRA int=1)"},
        {"%%", {}, "%"},
        {"%5%|", {}, "%|"},
        {"%z", {1}, "%!z(int=1)"},
        {"%!", {1}, "%!!(int=1)"},
        {"%*d", {4, 7}, "   7"},
        {"%-*d|", {4, 7}, "7   |"},
        {"%*d|", {-4, 7}, "7   |"},
        {"%.*f", {2, 3.14159}, "3.14"},
        {"%*d", {"x", 7}, "%!(BADWIDTH)7"},
        {"%.*d", {"x", 7}, "%!(BADPREC)7"},
        {"%[2]d %[1]d", {1, 2}, "2 1"},
        {"%[3]d", {1, 2}, "%!d(BADINDEX)"},
        {"%[x]d", {1}, "%!d(BADINDEX)"},
        {"%[2]*[1]d", {12, 5}, "   12"},
        {"%d %[1]d", {1, 2}, "1 1"},
        {"%é", {1}, "%!é(int=1)"},
        {"%5t", {1}, "%!t(int=    1)"},
    });
}

// sprint puts a blank only between two neighbours that are both non-text, and the html Value
// counts as text here. sprintln puts a blank between every pair and ends with a newline.
TEST(Sprint, BlanksOnlyBetweenNonTexts) {
    std::vector<Value> a = {1, 2, "a", "b", 3, Value::nil(), 4.5};
    EXPECT_EQ(sprint(a), "1 2ab3 <nil> 4.5");
    std::vector<Value> b = {"x", 1, "y"};
    EXPECT_EQ(sprint(b), "x1y");
    EXPECT_EQ(sprint({}), "");
    std::vector<Value> c = {Value::html("<b>"), 1};
    EXPECT_EQ(sprint(c), "<b>1");
    EXPECT_EQ(sprintln(a), "1 2 a b 3 <nil> 4.5\n");
    EXPECT_EQ(sprintln({}), "\n");
}

// append_sprintf writes after whatever the buffer already holds instead of replacing it.
TEST(Sprintf, AppendsToBuffer) {
    std::string out = "x=";
    std::vector<Value> args = {5};
    append_sprintf(out, "%03d", args);
    EXPECT_EQ(out, "x=005");
    EXPECT_EQ(quote("a\tb"), "\"a\\tb\"");
}

}  // namespace
}  // namespace rookery::fmt
