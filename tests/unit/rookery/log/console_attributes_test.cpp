/*
 * Checks apply_graphic_rendition, which takes the current attribute word, the console's original
 * word and a list of SGR parameters, and returns a new word built from the foreground, background
 * and intensity bits of console_attribute. The first test runs each level's colour sequence from a
 * grey start. The second shows how resets, defaults and bright ranges change one half of the word
 * and leave the other.
 */
#include "rookery/log/console_attributes.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace rookery::log {
namespace {

namespace ca = console_attribute;

// Grey is all three foreground bits without intensity, and the tests use it as the console's
// starting word.
constexpr std::uint16_t grey = ca::foreground_red | ca::foreground_green | ca::foreground_blue;
constexpr std::uint16_t white = grey | ca::foreground_intensity;

TEST(ConsoleAttributes, LevelColoursOfTheConsoleLines) {
    struct Case {
        std::vector<int> parameters;
        std::uint16_t expected;
    };
    // The eight level colours, each from the console's grey at start.
    const Case cases[] = {
        {{1, 37}, white},
        {{1, 36}, ca::foreground_green | ca::foreground_blue | ca::foreground_intensity},
        {{1, 35}, ca::foreground_red | ca::foreground_blue | ca::foreground_intensity},
        {{1, 31}, ca::foreground_red | ca::foreground_intensity},
        {{1, 33}, ca::foreground_red | ca::foreground_green | ca::foreground_intensity},
        {{1, 32}, ca::foreground_green | ca::foreground_intensity},
        {{1, 34}, ca::foreground_blue | ca::foreground_intensity},
        {{1, 44}, white | ca::background_blue},
        {{0}, grey},
    };
    // Each case starts from grey, so parameter 1 adds the intensity bit before the colour. For
    // example, {1, 36} gives cyan, because colour number 6 is green 2 plus blue 4, and then adds
    // intensity.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.parameters));
        EXPECT_EQ(apply_graphic_rendition(grey, grey, c.parameters), c.expected);
    }
}

TEST(ConsoleAttributes, ResetsAndRangesKeepTheOtherHalf) {
    const std::uint16_t original = grey | ca::background_red;
    const std::uint16_t blue_on_red = ca::foreground_blue | ca::background_red;
    // Parameter 0 returns the original word whole, dropping both the white foreground and the
    // green background.
    EXPECT_EQ(apply_graphic_rendition(white | ca::background_green, original, std::vector{0}),
              original);
    // A foreground colour keeps the background and the intensity, and the other way round.
    EXPECT_EQ(apply_graphic_rendition(original, original, std::vector{34}), blue_on_red);
    EXPECT_EQ(apply_graphic_rendition(white, original, std::vector{42}),
              white | ca::background_green);
    // Parameter 22 only clears the intensity bit, so white falls back to grey.
    EXPECT_EQ(apply_graphic_rendition(white, original, std::vector{22}), grey);
    EXPECT_EQ(apply_graphic_rendition(blue_on_red, original, std::vector{39}), original);
    EXPECT_EQ(apply_graphic_rendition(ca::foreground_blue, original, std::vector{49}),
              ca::foreground_blue | ca::background_red);
    // Bright codes in the 90s set the foreground and the intensity bit in one step, replacing
    // grey's colour bits. Code 101 does the same for the background and keeps the grey foreground.
    EXPECT_EQ(apply_graphic_rendition(grey, grey, std::vector{94}),
              ca::foreground_blue | ca::foreground_intensity);
    EXPECT_EQ(apply_graphic_rendition(grey, grey, std::vector{101}),
              grey | ca::background_red | ca::background_intensity);
    // What a console cannot show changes nothing: underline, blink, 256 colours.
    EXPECT_EQ(apply_graphic_rendition(blue_on_red, original, std::vector{4, 5, 38}), blue_on_red);
}

}  // namespace
}  // namespace rookery::log
