/*
 * Tests format_layout, which renders a value::Time through a layout whose reference elements (2006
 * for the year, 01 or Jan for the month, 15 or 3 for the hour, MST and -0700 for the zone, and so
 * on) are replaced by the time's fields, and date_format_to_layout, which turns letter codes such
 * as Y-m-d into such a layout. A value::Time holds a UTC instant, an offset in seconds east and an
 * abbreviation, and the output shows local time.
 */
#include "rookery/template_funcs/time_layout.hpp"

#include <gtest/gtest.h>

namespace rookery::template_funcs {
namespace {

using namespace std::chrono;

// 2009-02-03 04:05:06.012345600 in a zone 5 hours 30 minutes east of UTC ("IST").
value::Time sample() {
    // Time stores the UTC instant, so the local wall time minus the +05:30 offset gives 2009-02-02
    // 22:35:06.0123456 UTC.
    auto const local = sys_days{2009y / February / 3} + 4h + 5min + 6s + 12345600ns;
    return value::Time{time_point_cast<system_clock::duration>(local - (5h + 30min)),
                       5 * 3600 + 30 * 60, "IST"};
}

value::Time utc_afternoon() {
    return value::Time{sys_days{2024y / December / 25} + 15h + 4min + 5s, 0, "UTC"};
}

struct Case {
    const char* layout;
    const char* want;
};

TEST(FormatLayout, ReferenceElements) {
    // Worked elements: "002" is the day of the year, 31 days of January plus 3 gives 034, and
    // "__2" pads it with a space. ".000" prints fixed digits while ".999" drops trailing zeros.
    // "Janet" and "Monty" stay text because a lower-case letter follows Jan and Mon, yet "MSTx"
    // still shows the zone; "x_2006" reads as the year, not a padded day.
    Case const cases[] = {
        {"2006-01-02 15:04:05 MST -0700 Mon Jan", "2009-02-03 04:05:06 IST +0530 Tue Feb"},
        {"Monday, January 2 06", "Tuesday, February 3 09"},
        {"_2|02|2|002|__2", " 3|03|3|034| 34"},
        {"3:4:5 03 PM pm", "4:5:6 04 AM am"},
        {"-07:00 -07 -070000 -07:00:00", "+05:30 +05 +053000 +05:30:00"},
        {"Z07:00 Z0700 Z07", "+05:30 +0530 +05"},
        {"05.000 05,000000 05.999 05.000000000000", "06.012 06,012345 06.012 06.012345600"},
        // Digits after the zeros make them text: "1" is then the month.
        {"15.00001", "04.00002"},
        {"05.9999999 05.99", "06.0123456 06.01"},
        {"Janet Monty MSTx", "Janet Monty ISTx"},
        {"x_2006", "x_2009"},
        {"no elements here!", "no elements here!"},
        {"", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.layout);
        EXPECT_EQ(format_layout(sample(), c.layout), c.want);
    }
}

// With a zero offset "Z07:00" prints "Z", hour 15 shows as 3 PM, and a zero fraction under ".999"
// drops the dot as well.
TEST(FormatLayout, ZeroOffsetAndAfternoon) {
    Case const cases[] = {
        {"Z07:00 -07:00 MST", "Z +00:00 UTC"},
        {"3 03 15 PM pm", "3 03 15 PM pm"},
        {"05.999", "05"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.layout);
        EXPECT_EQ(format_layout(utc_afternoon(), c.layout), c.want);
    }
    // Without an abbreviation the zone element shows the offset; west is negative.
    value::Time west{sys_days{2024y / January / 1}, -(3 * 3600 + 30 * 60), ""};
    // 2024-01-01 00:00 UTC at -3:30 is 2023-12-31 20:30 local time.
    EXPECT_EQ(format_layout(west, "MST 2006-01-02 15:04 Z07:00"), "-0330 2023-12-31 20:30 -03:30");
    value::Time midnight{sys_days{2024y / January / 1}, 0, ""};
    // Hour zero shows as 12 AM in twelve-hour forms, and January 1 is day 001.
    EXPECT_EQ(format_layout(midnight, "3 03 PM 002"), "12 12 AM 001");
}

// Each letter maps to one or more layout elements, for example Y to the four-digit year and r to a
// full date with weekday, time and numeric offset.
TEST(DateFormat, LettersBecomeLayoutElements) {
    Case const cases[] = {
        {"Y-m-d H:i:s", "2009-02-03 04:05:06"},
        {"y n j G g h a A", "09 2 3 04 4 04 am AM"},
        {"D, d M Y", "Tue, 03 Feb 2009"},
        {"l F", "Tuesday February"},
        {"T P O", "IST +05:30 +0530"},
        {"r", "Tue, 03 Feb 2009 04:05:06 +0530"},
        // Other characters pass into the layout, where digits are elements too.
        {"Y/m/d (2)", "2009/02/03 (3)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.layout);
        EXPECT_EQ(format_layout(sample(), date_format_to_layout(c.layout)), c.want);
    }
}

}  // namespace
}  // namespace rookery::template_funcs
