#pragma once
#include <string>
#include <string_view>

#include "rookery/value/value.hpp"

// Time formatting by example layout, the notation of the template functions "dateformat"
// and "date". A layout is written as the reference time Mon Jan 2 15:04:05 MST 2006
// (zone offset -0700) would look; each element of it is replaced by that part of the
// time being formatted, and everything else is copied:
//
//   year      "2006" "06"          month    "January" "Jan" "1" "01"
//   weekday   "Monday" "Mon"       day      "2" "02" "_2" (blank-padded)
//   year day  "002" "__2"          hour     "15" "3" "03" (12-hour clock)
//   minute    "4" "04"             second   "5" "05"
//   half-day  "PM" "pm"            zone     "MST" (abbreviation, else -0700)
//   offset    "-0700" "-07:00" "-07" "-070000" "-07:00:00"; with "Z" instead of "-"
//             the same, but "Z" for a zero offset
//   fraction  after "." or ",": "000" (exactly that many digits) or "999" (trailing
//             zeros dropped); the digits must not be followed by another digit
//
// "Jan" and "Mon" count only where no lower-case letter follows them ("Janet" is text).
namespace rookery::template_funcs {

// Formats time, in its own zone, by layout. The zone element "MST" shows time.zone, or the
// offset as "-0700" when the zone has no abbreviation. Pure; never fails.
std::string format_layout(const value::Time& time, std::string_view layout);

// Turns a "date" format into a layout: each format letter (Y y m n M F d j D l g G h H a
// A i s T P O r) becomes its layout element; every other character passes unchanged, so
// it is read as layout notation in turn.
std::string date_format_to_layout(std::string_view format);

}  // namespace rookery::template_funcs
