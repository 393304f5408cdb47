/*
 * Formats a time by scanning its layout left to right: next_chunk finds the first element and the
 * literal text before it, format_layout copies that text, append_element writes the element from
 * Fields computed once by fields_of, and the scan resumes after the element. Recognition is greedy
 * and order-sensitive: within each leading character the longer spellings are tried first.
 * date_format_to_layout only rewrites letters into layout text, which format_layout then reads
 * like any other layout.
 */
#include "rookery/template_funcs/time_layout.hpp"

#include <array>
#include <cstdlib>

namespace rookery::template_funcs {
namespace {

using namespace std::chrono;

// Every element next_chunk can recognise; none marks that no element is left and the rest of the
// layout is literal.
enum class Element {
    none,
    long_month,
    month,
    num_month,
    zero_month,
    long_weekday,
    weekday,
    day,
    under_day,
    zero_day,
    under_year_day,
    zero_year_day,
    hour,
    hour12,
    zero_hour12,
    minute,
    zero_minute,
    second,
    zero_second,
    long_year,
    year,
    pm_upper,
    pm_lower,
    zone_name,
    iso_tz,
    iso_seconds_tz,
    iso_short_tz,
    iso_colon_tz,
    iso_colon_seconds_tz,
    num_tz,
    num_seconds_tz,
    num_short_tz,
    num_colon_tz,
    num_colon_seconds_tz,
    frac_zero,
    frac_nine,
};

// One step of the layout scan, as next_chunk returns it.
struct Chunk {
    std::size_t prefix_end = 0;  // layout[0, prefix_end) is literal text
    Element element = Element::none;
    // Where the next scan starts: just past the element, or the layout's end for none.
    std::size_t suffix_begin = 0;
    // Number of 0 or 9 digits after the separator; set only for fraction elements.
    std::size_t frac_digits = 0;
    // The separator that introduced the fraction, written back into the output before the digits.
    char frac_separator = '.';
};

bool is_lower(std::string_view s, std::size_t i) {
    return i < s.size() && s[i] >= 'a' && s[i] <= 'z';
}
bool is_digit(std::string_view s, std::size_t i) {
    return i < s.size() && s[i] >= '0' && s[i] <= '9';
}
// Whether word begins at position i; next_chunk only passes positions inside the layout.
bool has(std::string_view s, std::size_t i, std::string_view word) {
    return s.substr(i).starts_with(word);
}

// Finds the first layout element: the literal text before it and where the rest starts.
Chunk next_chunk(std::string_view l) {
    // Builds a chunk for an element of len characters at i, with the literal prefix ending at i.
    auto at = [](std::size_t i, Element e, std::size_t len) { return Chunk{i, e, i + len}; };
    for (std::size_t i = 0; i < l.size(); ++i) {
        switch (l[i]) {
            case 'J':
                // Each case tries the longer spelling first, so "January" is not read as "Jan"
                // followed by text.
                if (has(l, i, "January")) return at(i, Element::long_month, 7);
                if (has(l, i, "Jan") && !is_lower(l, i + 3)) return at(i, Element::month, 3);
                break;
            case 'M':
                if (has(l, i, "Monday")) return at(i, Element::long_weekday, 6);
                if (has(l, i, "Mon") && !is_lower(l, i + 3)) return at(i, Element::weekday, 3);
                if (has(l, i, "MST")) return at(i, Element::zone_name, 3);
                break;
            case '0':
                // A '0' followed by 1 to 6 selects by that digit: "01" month, "02" day, "03"
                // 12-hour hour, "04" minute, "05" second, "06" two-digit year.
                if (i + 1 < l.size() && l[i + 1] >= '1' && l[i + 1] <= '6') {
                    constexpr std::array<Element, 6> zero_padded = {
                        Element::zero_month,  Element::zero_day,    Element::zero_hour12,
                        Element::zero_minute, Element::zero_second, Element::year};
                    return at(i, zero_padded[l[i + 1] - '1'], 2);
                }
                // Any other '0' is an element only as the start of "002"; else it stays literal.
                if (has(l, i, "002")) return at(i, Element::zero_year_day, 3);
                break;
            case '1':
                if (has(l, i, "15")) return at(i, Element::hour, 2);
                // Every '1' that does not begin "15" is the numeric month.
                return at(i, Element::num_month, 1);
            case '2':
                if (has(l, i, "2006")) return at(i, Element::long_year, 4);
                // Every '2' that does not begin "2006" is the day of the month.
                return at(i, Element::day, 1);
            case '_':
                if (has(l, i, "_2")) {
                    // "_2006" is a literal "_" and then the year.
                    if (has(l, i, "_2006")) return at(i + 1, Element::long_year, 4);
                    return at(i, Element::under_day, 2);
                }
                // A '_' not followed by '2' is an element only as "__2".
                if (has(l, i, "__2")) return at(i, Element::under_year_day, 3);
                break;
            case '3':
                // A bare 3, 4 or 5 is an element whatever follows it.
                return at(i, Element::hour12, 1);
            case '4':
                return at(i, Element::minute, 1);
            case '5':
                return at(i, Element::second, 1);
            case 'P':
                if (has(l, i, "PM")) return at(i, Element::pm_upper, 2);
                break;
            case 'p':
                if (has(l, i, "pm")) return at(i, Element::pm_lower, 2);
                break;
            case '-':
                // The seconds forms are checked before the shorter ones whose text they begin
                // with: "-0700" is the front of "-070000", "-07:00" of "-07:00:00".
                if (has(l, i, "-070000")) return at(i, Element::num_seconds_tz, 7);
                if (has(l, i, "-07:00:00")) return at(i, Element::num_colon_seconds_tz, 9);
                if (has(l, i, "-0700")) return at(i, Element::num_tz, 5);
                if (has(l, i, "-07:00")) return at(i, Element::num_colon_tz, 6);
                if (has(l, i, "-07")) return at(i, Element::num_short_tz, 3);
                break;
            case 'Z':
                if (has(l, i, "Z070000")) return at(i, Element::iso_seconds_tz, 7);
                if (has(l, i, "Z07:00:00")) return at(i, Element::iso_colon_seconds_tz, 9);
                if (has(l, i, "Z0700")) return at(i, Element::iso_tz, 5);
                if (has(l, i, "Z07:00")) return at(i, Element::iso_colon_tz, 6);
                if (has(l, i, "Z07")) return at(i, Element::iso_short_tz, 3);
                break;
            case '.':
            case ',':
                // Example: ".000" gives frac_zero with three digits and separator '.', and ",99"
                // gives frac_nine with two digits and separator ','.
                if (i + 1 < l.size() && (l[i + 1] == '0' || l[i + 1] == '9')) {
                    char const digit = l[i + 1];
                    std::size_t j = i + 1;
                    while (j < l.size() && l[j] == digit) ++j;
                    // "1.0000x" formats a fraction; "1.00001" is plain text and digits.
                    if (!is_digit(l, j)) {
                        Chunk c =
                            at(i, digit == '0' ? Element::frac_zero : Element::frac_nine, j - i);
                        c.frac_digits = j - i - 1;
                        c.frac_separator = l[i];
                        return c;
                    }
                }
                break;
            default:
                break;
        }
    }
    // No element found: the whole rest is prefix, and element none stops format_layout's loop.
    return Chunk{l.size(), Element::none, l.size()};
}

// Writes value in decimal with a leading '-' when negative, zero-padded to width digits; width 0
// means no padding. Example: -5 at width 2 gives "-05".
void append_int(std::string& out, long long value, int width) {
    if (value < 0) {
        out.push_back('-');
        value = -value;
    }
    auto digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
    out += digits;
}

constexpr std::array<std::string_view, 12> month_names = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> weekday_names = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The civil fields of the time in its own zone.
struct Fields {
    int year;
    unsigned month;  // 1..12
    unsigned day;
    unsigned weekday;  // 0 = Sunday
    int year_day;      // 1..366
    long long hour, minute, second, nanosecond;
};

Fields fields_of(const value::Time& time) {
    // Shifting the instant by the zone offset makes every field below read in the time's own zone.
    auto const local = time_point_cast<nanoseconds>(time.point) + seconds(time.offset_seconds);
    // floor, not truncation toward zero, keeps times before 1970 on the right day and
    // since_midnight non-negative.
    auto const day = floor<days>(local);
    year_month_day const ymd{day};
    auto const since_midnight = local - day;
    Fields f{};
    f.year = static_cast<int>(ymd.year());
    f.month = static_cast<unsigned>(ymd.month());
    f.day = static_cast<unsigned>(ymd.day());
    f.weekday = weekday{day}.c_encoding();
    // Days since 1 January of the same year, plus one, so 1 January is 1 and 31 December of a leap
    // year is 366.
    f.year_day = static_cast<int>((day - sys_days{ymd.year() / January / 1}).count()) + 1;
    f.hour = duration_cast<hours>(since_midnight).count();
    // The % 60 drops the whole hours and whole minutes already counted in the larger fields.
    f.minute = duration_cast<minutes>(since_midnight).count() % 60;
    f.second = duration_cast<seconds>(since_midnight).count() % 60;
    f.nanosecond = (since_midnight % seconds(1)).count();
    return f;
}

void append_offset(std::string& out, std::int32_t offset, bool colon, bool with_minutes,
                   bool with_seconds) {
    // A zero offset gets '+', as in "+0000".
    out.push_back(offset < 0 ? '-' : '+');
    long const abs_offset = std::labs(offset);
    // Example: offset -25200 writes "-", then 07 hours, 00 minutes and, when asked, 00 seconds.
    append_int(out, abs_offset / 3600, 2);
    if (with_minutes) {
        if (colon) out.push_back(':');
        append_int(out, abs_offset / 60 % 60, 2);
    }
    if (with_seconds) {
        if (colon) out.push_back(':');
        append_int(out, abs_offset % 60, 2);
    }
}

// Pads the nanoseconds to nine digits and keeps the first width of them, so more than nine layout
// digits still give nine. Example: 120000000 ns with ".999" gives "120", trimmed to ".12"; a zero
// fraction with "999" writes nothing, not even the separator.
void append_fraction(std::string& out, long long nanosecond, const Chunk& chunk) {
    bool const trim = chunk.element == Element::frac_nine;
    std::size_t const width = std::min<std::size_t>(chunk.frac_digits, 9);
    std::string digits;
    append_int(digits, nanosecond, 9);
    digits.resize(width);
    if (trim) {
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        if (digits.empty()) return;
    }
    out.push_back(chunk.frac_separator);
    out += digits;
}

void append_element(std::string& out, const Chunk& chunk, const Fields& f, const value::Time& t) {
    // Hours 0 and 12 both show as 12 on the 12-hour clock.
    auto const hour12 = f.hour % 12 == 0 ? 12 : f.hour % 12;
    switch (chunk.element) {
        case Element::none:
            break;
        case Element::long_month:
            // month is 1..12, hence the - 1 into the zero-based name table.
            out += month_names[f.month - 1];
            break;
        case Element::month:
            out += month_names[f.month - 1].substr(0, 3);
            break;
        case Element::num_month:
            append_int(out, f.month, 0);
            break;
        case Element::zero_month:
            append_int(out, f.month, 2);
            break;
        case Element::long_weekday:
            out += weekday_names[f.weekday];
            break;
        case Element::weekday:
            out += weekday_names[f.weekday].substr(0, 3);
            break;
        case Element::day:
            append_int(out, f.day, 0);
            break;
        case Element::under_day:
            if (f.day < 10) out.push_back(' ');
            append_int(out, f.day, 0);
            break;
        case Element::zero_day:
            append_int(out, f.day, 2);
            break;
        case Element::under_year_day:
            // Blank-pads to three columns: day 5 gives "  5", day 45 gives " 45".
            if (f.year_day < 100) out.append(f.year_day < 10 ? 2 : 1, ' ');
            append_int(out, f.year_day, 0);
            break;
        case Element::zero_year_day:
            append_int(out, f.year_day, 3);
            break;
        case Element::hour:
            append_int(out, f.hour, 2);
            break;
        case Element::hour12:
            append_int(out, hour12, 0);
            break;
        case Element::zero_hour12:
            append_int(out, hour12, 2);
            break;
        case Element::minute:
            append_int(out, f.minute, 0);
            break;
        case Element::zero_minute:
            append_int(out, f.minute, 2);
            break;
        case Element::second:
            append_int(out, f.second, 0);
            break;
        case Element::zero_second:
            append_int(out, f.second, 2);
            break;
        case Element::long_year:
            append_int(out, f.year, 4);
            break;
        case Element::year:
            // Last two digits of the absolute year: 2006 gives "06", 5 gives "05".
            append_int(out, std::abs(f.year) % 100, 2);
            break;
        case Element::pm_upper:
            out += f.hour >= 12 ? "PM" : "AM";
            break;
        case Element::pm_lower:
            out += f.hour >= 12 ? "pm" : "am";
            break;
        case Element::zone_name:
            // The zone abbreviation when the time carries one, otherwise the offset in "-0700"
            // form.
            if (!t.zone.empty())
                out += t.zone;
            else
                append_offset(out, t.offset_seconds, false, true, false);
            break;
        case Element::iso_tz:
        case Element::iso_seconds_tz:
        case Element::iso_short_tz:
        case Element::iso_colon_tz:
        case Element::iso_colon_seconds_tz:
            // The Z forms write a bare 'Z' only for a zero offset; any other offset falls through
            // and is written as the matching numeric form.
            if (t.offset_seconds == 0) {
                out.push_back('Z');
                break;
            }
            [[fallthrough]];
        case Element::num_tz:
        case Element::num_seconds_tz:
        case Element::num_short_tz:
        case Element::num_colon_tz:
        case Element::num_colon_seconds_tz: {
            auto const e = chunk.element;
            bool const colon = e == Element::iso_colon_tz || e == Element::iso_colon_seconds_tz ||
                               e == Element::num_colon_tz || e == Element::num_colon_seconds_tz;
            bool const short_form = e == Element::iso_short_tz || e == Element::num_short_tz;
            bool const seconds_form =
                e == Element::iso_seconds_tz || e == Element::iso_colon_seconds_tz ||
                e == Element::num_seconds_tz || e == Element::num_colon_seconds_tz;
            // Short forms write hours only and seconds forms add the seconds; for example
            // num_colon_tz at offset 19800 gives "+05:30".
            append_offset(out, t.offset_seconds, colon, !short_form, seconds_form);
            break;
        }
        case Element::frac_zero:
        case Element::frac_nine:
            append_fraction(out, f.nanosecond, chunk);
            break;
    }
}

}  // namespace

// Fields are computed once; each pass copies the literal prefix, writes one element and drops the
// layout up to suffix_begin, until the layout is used up or no element is left.
std::string format_layout(const value::Time& time, std::string_view layout) {
    Fields const fields = fields_of(time);
    std::string out;
    while (!layout.empty()) {
        Chunk const chunk = next_chunk(layout);
        out.append(layout.substr(0, chunk.prefix_end));
        if (chunk.element == Element::none) break;
        append_element(out, chunk, fields, time);
        layout = layout.substr(chunk.suffix_begin);
    }
    return out;
}

// Letters are mapped one at a time with no escape character; 'G' and 'H' both give "15", so the
// hour is zero-padded either way.
std::string date_format_to_layout(std::string_view format) {
    std::string layout;
    for (char const c : format) {
        switch (c) {
            case 'Y':
                layout += "2006";
                break;
            case 'y':
                layout += "06";
                break;
            case 'm':
                layout += "01";
                break;
            case 'n':
                // 'n' and 'j' give the unpadded month and day.
                layout += "1";
                break;
            case 'M':
                layout += "Jan";
                break;
            case 'F':
                layout += "January";
                break;
            case 'd':
                layout += "02";
                break;
            case 'j':
                layout += "2";
                break;
            case 'D':
                layout += "Mon";
                break;
            case 'l':
                layout += "Monday";
                break;
            case 'g':
                layout += "3";
                break;
            case 'G':
                layout += "15";
                break;
            case 'h':
                layout += "03";
                break;
            case 'H':
                layout += "15";
                break;
            case 'a':
                layout += "pm";
                break;
            case 'A':
                layout += "PM";
                break;
            case 'i':
                layout += "04";
                break;
            case 's':
                layout += "05";
                break;
            case 'T':
                layout += "MST";
                break;
            case 'P':
                layout += "-07:00";
                break;
            case 'O':
                layout += "-0700";
                break;
            case 'r':
                // An RFC 2822 style date in one letter.
                layout += "Mon, 02 Jan 2006 15:04:05 -0700";
                break;
            default:
                layout.push_back(c);
                break;
        }
    }
    return layout;
}

}  // namespace rookery::template_funcs
