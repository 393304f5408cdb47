/*
 * Formats nanosecond durations in the log-line notation: the unit is chosen by magnitude, and
 * trailing zeros of the fraction are trimmed.
 */
#include "rookery/app/duration.hpp"

#include <cstdint>

namespace rookery::app {
namespace {

// Appends whole.frac with the fraction's trailing zeros (and point) dropped.
void append_fixed(std::string& out, std::uint64_t value, int decimals) {
    // The fraction is padded back to the given number of decimals before trimming: (1500, 3) gives
    // "1.5", (1005, 3) gives "1.005" and (2000, 3) gives "2".
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    out += std::to_string(value / scale);
    std::uint64_t frac = value % scale;
    if (frac == 0) return;
    std::string digits = std::to_string(frac);
    digits.insert(0, static_cast<std::size_t>(decimals) - digits.size(), '0');
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    out += '.';
    out += digits;
}

}  // namespace

std::string format_duration(std::chrono::nanoseconds d) {
    std::int64_t n = d.count();
    if (n == 0) return "0s";
    std::string out;
    // The magnitude of INT64_MIN does not fit an int64, so work unsigned.
    std::uint64_t u = n < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(n)
                            : static_cast<std::uint64_t>(n);
    if (n < 0) out += '-';
    // Below 1µs whole nanoseconds, below 1ms microseconds with three decimals, below 1s
    // milliseconds with six.
    if (u < 1000) {
        out += std::to_string(u) + "ns";
    } else if (u < 1000000) {
        append_fixed(out, u, 3);
        out += "\xC2\xB5s";
    } else if (u < 1000000000) {
        append_fixed(out, u, 6);
        out += "ms";
    } else {
        // From one second on, the value splits into hours, minutes and leftover nanoseconds.
        // Minutes show whenever hours do: 61.5s gives "1m1.5s" and 3600s gives "1h0m0s".
        std::uint64_t hours = u / 3600000000000ULL;
        std::uint64_t rest = u % 3600000000000ULL;
        std::uint64_t minutes = rest / 60000000000ULL;
        std::uint64_t seconds_ns = rest % 60000000000ULL;
        if (hours > 0) out += std::to_string(hours) + "h";
        if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
        append_fixed(out, seconds_ns, 9);
        out += 's';
    }
    return out;
}

}  // namespace rookery::app
