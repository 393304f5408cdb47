/*
 * Cuts UTF-8 text by character position: characters() first splits the text into one entry per
 * valid sequence or stray byte, then substr clamps or wraps the start, cuts the end at the text's
 * end and copies the chosen entries back.
 */
#include "rookery/template_funcs/substr.hpp"

#include <vector>

namespace rookery::template_funcs {
namespace {

// One counted character: its byte offset in the text and its byte length.
struct Character {
    std::size_t begin;
    std::size_t size;  // 0 marks a byte that starts no valid character
};

// Length of the valid UTF-8 sequence at text[i], or 0.
std::size_t utf8_length(std::string_view text, std::size_t i) {
    auto const b = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (b < 0x80) return 1;
    // Lead bytes 0x80 to 0xC1 and those above 0xF4 can start no valid sequence and give 0.
    if (b >= 0xC2 && b <= 0xDF)
        len = 2, cp = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF)
        len = 3, cp = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4)
        len = 4, cp = b & 0x07;
    else
        return 0;
    if (i + len > text.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        auto const c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Two-byte overlongs are already excluded by the 0xC2 lead-byte floor; this rejects the three-
    // and four-byte ones.
    bool const overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    bool const invalid = cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF);
    return overlong || invalid ? 0 : len;
}

std::vector<Character> characters(std::string_view text) {
    std::vector<Character> out;
    for (std::size_t i = 0; i < text.size();) {
        auto const len = utf8_length(text, i);
        out.push_back({i, len});
        // A stray byte advances by one, so the byte after it is tried as a fresh start.
        i += len == 0 ? 1 : len;
    }
    return out;
}

}  // namespace

std::string substr(std::string_view text, std::int64_t start, std::int64_t length) {
    auto const chars = characters(text);
    auto const count = static_cast<std::int64_t>(chars.size());
    if (start < 0) start = 0;
    if (start > count) {
        if (count == 0)
            throw SubstrError("start " + std::to_string(start) + " lies beyond the empty text");
        // Example: with 3 characters, start 7 becomes 7 % 3 = 1; a start equal to count is kept
        // and gives an empty part, or the error for a negative length.
        start %= count;
    }
    // Written as a comparison with count - start so that a huge length cannot overflow.
    std::int64_t const end = length >= count - start ? count : start + length;
    if (end < start)
        throw SubstrError("length " + std::to_string(length) + " ends the part before its start " +
                          std::to_string(start));
    std::string out;
    for (auto i = start; i < end; ++i) {
        auto const& c = chars[static_cast<std::size_t>(i)];
        if (c.size == 0)
            out += "\uFFFD";
        else
            out.append(text.substr(c.begin, c.size));
    }
    return out;
}

}  // namespace rookery::template_funcs
