// The Range reader of the static files. The first input line is the size of the
// representation in decimal (or, when it is no number, the input's own length), the
// rest the field value. Satisfiable ranges must lie inside the representation and be
// non-empty; their Content-Range must name them.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "rookery/static/byte_range.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace sf = rookery::static_files;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t eol = input.find('\n');
    std::uint64_t length = size;
    std::string_view value = input;
    if (eol != std::string_view::npos) {
        const std::string_view first = input.substr(0, eol);
        std::uint64_t n = 0;
        const auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), n);
        if (ec == std::errc() && end == first.data() + first.size()) length = n;
        value = input.substr(eol + 1);
    }

    std::vector<sf::ByteRange> ranges;
    const sf::RangeVerdict verdict = sf::parse_range(value, length, ranges);
    if (verdict != sf::RangeVerdict::ranges) return 0;
    if (ranges.empty()) std::abort();
    for (const sf::ByteRange& r : ranges) {
        if (r.length == 0 || r.start >= length || r.length > length - r.start) std::abort();
        const std::string expected = "bytes " + std::to_string(r.start) + "-" +
                                     std::to_string(r.start + r.length - 1) + "/" +
                                     std::to_string(length);
        if (r.content_range(length) != expected) std::abort();
    }
    return 0;
}
