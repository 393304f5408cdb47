/*
 * Parses a Range field against a representation size, turning each comma-separated spec into a
 * clipped start and length and collecting them in request order. A spec that does not parse makes
 * the whole field invalid, while specs lying wholly past the end are only noted, so the verdict is
 * unsatisfiable only when no spec overlapped. content_range formats one kept range for the
 * response.
 */
#include "rookery/static/byte_range.hpp"

#include <charconv>

namespace rookery::static_files {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A byte position: digits only, as RFC 7233's 1*DIGIT; false on overflow too.
bool read_position(std::string_view text, std::uint64_t& value) {
    // from_chars takes no sign, so "+5" and "-5" fail here; spaces were trimmed beforehand.
    if (text.empty()) return false;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

}  // namespace

std::string ByteRange::content_range(std::uint64_t size) const {
    return "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) + "/" +
           std::to_string(size);
}

RangeVerdict parse_range(std::string_view value, std::uint64_t size,
                         std::vector<ByteRange>& ranges) {
    // Cleared first so that a reused vector holds only this call's ranges, also on the early
    // returns.
    ranges.clear();
    if (value.empty()) return RangeVerdict::whole;
    // RFC 7233 section 3.1: a range unit the server does not know is ignored.
    constexpr std::string_view unit = "bytes=";
    if (!value.starts_with(unit)) return RangeVerdict::whole;
    value.remove_prefix(unit.size());
    bool saw_unsatisfiable = false;
    while (true) {
        const auto comma = value.find(',');
        const auto spec = trim(value.substr(0, comma));
        if (!spec.empty()) {
            const auto dash = spec.find('-');
            if (dash == std::string_view::npos) return RangeVerdict::invalid;
            const auto first = trim(spec.substr(0, dash));
            const auto last = trim(spec.substr(dash + 1));
            std::uint64_t a = 0;
            std::uint64_t b = 0;
            if (first.empty()) {
                // A suffix range: the final b bytes. RFC 7233 section 2.1 counts a zero
                // suffix as unsatisfiable.
                if (!read_position(last, b)) return RangeVerdict::invalid;
                if (b == 0 || size == 0) {
                    saw_unsatisfiable = true;
                } else {
                    // Example: size 100 and "-30" give start 70, length 30; "-500" is clipped to
                    // all 100 bytes from 0.
                    const auto n = b < size ? b : size;
                    ranges.push_back({size - n, n});
                }
            } else {
                if (!read_position(first, a)) return RangeVerdict::invalid;
                // An open end as in "5-" is allowed, but an end before the start, as "9-5", makes
                // the field invalid.
                if (!last.empty() && (!read_position(last, b) || b < a))
                    return RangeVerdict::invalid;
                // Example: size 100 and "100-" or "150-200" start past the last byte, so they are
                // only noted as unsatisfiable.
                if (a >= size) {
                    saw_unsatisfiable = true;
                } else {
                    // Example: size 100 and "90-200" clip to end 99, giving start 90, length 10.
                    const auto end = last.empty() || b >= size ? size - 1 : b;
                    ranges.push_back({a, end - a + 1});
                }
            }
        }
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    if (ranges.empty())  // "bytes=" naming no range at all asks for nothing special
        return saw_unsatisfiable ? RangeVerdict::unsatisfiable : RangeVerdict::whole;
    return RangeVerdict::ranges;
}

}  // namespace rookery::static_files
