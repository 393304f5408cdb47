/*
 * Checks RotatedNames, which derives from one configured file name the names of its rotated files,
 * its separate-level files and its directory. It also tells whether a directory entry is one of
 * its own rotated files. A rotated name puts a daily date, or a date and hour, and then a
 * three-digit sequence number between the stem and the extension. When the name has no extension,
 * ".log" is used.
 */
#include "rookery/log/outputs/rotated_names.hpp"

#include <gtest/gtest.h>

namespace rookery::log::outputs {
namespace {

TEST(RotatedNames, NamesForBothPeriods) {
    std::tm period{};
    // std::tm counts years from 1900 and months from zero, so these give 2026-12-16 at hour 14.
    period.tm_year = 2026 - 1900;
    period.tm_mon = 11;
    period.tm_mday = 16;
    period.tm_hour = 14;
    struct Case {
        const char* filename;
        const char* daily;
        const char* hourly;
        const char* separate;
    };
    // A dot inside a directory name, as in "logs.d", is not taken as the extension's dot, and only
    // the last dot of "a.b.txt" splits it. A name with no extension gets ".log" in rotated names
    // but nothing in with_infix, as "logs/name.error" shows.
    const Case cases[] = {
        {"name.log", "name.2026-12-16.007.log", "name.2026121614.007.log", "name.error.log"},
        {"logs/name", "logs/name.2026-12-16.007.log", "logs/name.2026121614.007.log",
         "logs/name.error"},
        {"logs.d/name", "logs.d/name.2026-12-16.007.log", "logs.d/name.2026121614.007.log",
         "logs.d/name.error"},
        {"a.b.txt", "a.b.2026-12-16.007.txt", "a.b.2026121614.007.txt", "a.b.error.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filename);
        const RotatedNames names(c.filename);
        // Sequence 7 is padded to "007"; the second argument picks hourly (true) or daily (false).
        EXPECT_EQ(names.name(period, false, 7), c.daily);
        EXPECT_EQ(names.name(period, true, 7), c.hourly);
        EXPECT_EQ(names.with_infix("error"), c.separate);
    }
    // A bare name yields "." and a name directly under the root yields "/", never an empty text.
    EXPECT_EQ(RotatedNames("name.log").directory(), ".");
    EXPECT_EQ(RotatedNames("/name.log").directory(), "/");
    EXPECT_EQ(RotatedNames("/var/log/name.log").directory(), "/var/log");
}

TEST(RotatedNames, RecognisesOnlyItsOwnRotatedFiles) {
    const RotatedNames names("logs/app.log");
    // Only the stem, a date of either form, exactly three digits and the same extension match.
    // Rotations of a separate file, a wrong sequence width, another extension, a longer stem and
    // any trailing suffix are all refused.
    const std::pair<const char*, bool> cases[] = {
        {"app.2026-12-16.001.log", true},
        {"app.2026121614.999.log", true},
        {"app.log", false},
        {"app.error.log", false},
        {"app.error.2026-12-16.001.log", false},
        {"app.2026-12-16.01.log", false},
        {"app.2026-12-16.001.txt", false},
        {"app.2026-1216-.001.log", false},
        {"xapp.2026-12-16.001.log", false},
        {"app.2026-12-16.001.log.gz", false},
    };
    for (const auto& [entry, rotated] : cases) {
        SCOPED_TRACE(entry);
        EXPECT_EQ(names.is_rotated(entry), rotated);
    }
    // A name without an extension recognises ".log" rotations, matching the extension its own
    // rotated names get.
    EXPECT_TRUE(RotatedNames("app").is_rotated("app.2026-12-16.001.log"));
}

}  // namespace
}  // namespace rookery::log::outputs
