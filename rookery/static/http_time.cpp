/*
 * Parses the three HTTP date forms into Unix seconds by trying each strict grammar in turn:
 * IMF-fixdate first, then the RFC 850 form, then asctime. Each parser walks a Reader cursor that
 * consumes only on a match and collects fields into DateParts. It then hands them to to_unix,
 * which checks the clock ranges and the calendar date with std::chrono. Any mismatch, leftover
 * text or impossible date yields nothing.
 */
#include "rookery/static/http_time.hpp"

#include <array>
#include <chrono>

namespace rookery::static_files {

namespace {

constexpr std::array<std::string_view, 7> short_days = {"Mon", "Tue", "Wed", "Thu",
                                                        "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> long_days = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A cursor over the date text; every take_ consumes on success only.
struct Reader {
    std::string_view rest;

    bool take(std::string_view literal) {
        if (!rest.starts_with(literal)) return false;
        rest.remove_prefix(literal.size());
        return true;
    }
    template <std::size_t N>
    bool take_one_of(const std::array<std::string_view, N>& names, int* index = nullptr) {
        for (std::size_t i = 0; i < N; ++i)
            if (take(names[i])) {
                if (index != nullptr) *index = static_cast<int>(i);
                return true;
            }
        return false;
    }
    // Requires exactly count digits. On a non-digit it fails without consuming, though value may
    // already hold a partial number.
    bool take_digits(std::size_t count, int& value) {
        if (rest.size() < count) return false;
        value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = rest[i];
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        rest.remove_prefix(count);
        return true;
    }
};

struct DateParts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

bool take_clock(Reader& r, DateParts& f) {
    return r.take_digits(2, f.hour) && r.take(":") && r.take_digits(2, f.minute) && r.take(":") &&
           r.take_digits(2, f.second);
}

std::optional<std::int64_t> to_unix(const DateParts& f) {
    using namespace std::chrono;
    // Second 60 is admitted, and the sum below counts it as the next minute's first second.
    if (f.hour > 23 || f.minute > 59 || f.second > 60) return std::nullopt;
    // The months table gives 0-based indices, so Jan (0) becomes month 1; ok() rejects dates such
    // as 31 Apr or 29 Feb 1900.
    const year_month_day date{year{f.year}, month{static_cast<unsigned>(f.month + 1)},
                              day{static_cast<unsigned>(f.day)}};
    if (!date.ok()) return std::nullopt;
    const auto days = sys_days(date).time_since_epoch().count();
    // 06 Nov 1994 is day 9075 after the epoch, so 08:49:37 gives 9075*86400 + 31777 = 784111777.
    return static_cast<std::int64_t>(days) * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
}

std::optional<std::int64_t> parse_imf_fixdate(std::string_view text) {
    Reader r{text};
    DateParts f;
    if (r.take_one_of(short_days) && r.take(", ") && r.take_digits(2, f.day) && r.take(" ") &&
        r.take_one_of(months, &f.month) && r.take(" ") && r.take_digits(4, f.year) && r.take(" ") &&
        take_clock(r, f) && r.take(" GMT") && r.rest.empty())
        return to_unix(f);
    return std::nullopt;
}

std::optional<std::int64_t> parse_rfc850(std::string_view text) {
    Reader r{text};
    DateParts f;
    int yy = 0;
    if (r.take_one_of(long_days) && r.take(", ") && r.take_digits(2, f.day) && r.take("-") &&
        r.take_one_of(months, &f.month) && r.take("-") && r.take_digits(2, yy) && r.take(" ") &&
        take_clock(r, f) && r.take(" GMT") && r.rest.empty()) {
        // Two-digit years: 69 and later are the 1900s, as POSIX strptime reads them.
        f.year = yy >= 69 ? 1900 + yy : 2000 + yy;
        return to_unix(f);
    }
    return std::nullopt;
}

std::optional<std::int64_t> parse_asctime(std::string_view text) {
    Reader r{text};
    DateParts f;
    if (!(r.take_one_of(short_days) && r.take(" ") && r.take_one_of(months, &f.month) &&
          r.take(" ")))
        return std::nullopt;
    // asctime pads a one-digit day with a space, as in 'Nov  6': a second space means one digit
    // follows, otherwise two digits are required.
    if (!(r.take(" ") ? r.take_digits(1, f.day) : r.take_digits(2, f.day))) return std::nullopt;
    if (r.take(" ") && take_clock(r, f) && r.take(" ") && r.take_digits(4, f.year) &&
        r.rest.empty())
        return to_unix(f);
    return std::nullopt;
}

}  // namespace

// The forms are tried in order; text that matches none of them, or names an impossible date, gives
// nothing.
std::optional<std::int64_t> parse_http_date(std::string_view text) {
    if (auto t = parse_imf_fixdate(text)) return t;
    if (auto t = parse_rfc850(text)) return t;
    return parse_asctime(text);
}

}  // namespace rookery::static_files
