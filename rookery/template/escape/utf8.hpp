#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 steps shared by the escapers. Invalid input decodes as U+FFFD of width
// one, so every escaper walks hostile bytes one at a time and never skips past
// the end of its input.
namespace rookery::tmpl::escape::utf8 {

inline constexpr char32_t rune_error = 0xFFFD;
inline constexpr char32_t max_rune = 0x10FFFF;

struct Decoded {
    char32_t rune;
    std::size_t width;
};

// Decodes the rune starting at s[i] (i < s.size()).
inline Decoded decode(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    const std::size_t left = s.size() - i;
    auto cont = [&](std::size_t k) {
        return k < left && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    auto bits = [&](std::size_t k) { return static_cast<char32_t>(s[i + k] & 0x3F); };
    if (b0 >= 0xC2 && b0 <= 0xDF && cont(1))
        return {(static_cast<char32_t>(b0 & 0x1F) << 6) | bits(1), 2};
    if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
        const char32_t r = (static_cast<char32_t>(b0 & 0x0F) << 12) | (bits(1) << 6) | bits(2);
        if (r < 0x800 || (r >= 0xD800 && r <= 0xDFFF)) return {rune_error, 1};
        return {r, 3};
    }
    if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
        const char32_t r =
            (static_cast<char32_t>(b0 & 0x07) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
        if (r < 0x10000 || r > max_rune) return {rune_error, 1};
        return {r, 4};
    }
    return {rune_error, 1};
}

// Decodes the last rune of s (s not empty).
inline Decoded decode_last(std::string_view s) {
    std::size_t start = s.size() - 1;
    const std::size_t lim = s.size() >= 4 ? s.size() - 4 : 0;
    while (start > lim && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const Decoded d = decode(s, start);
    if (start + d.width != s.size()) return {rune_error, 1};
    return d;
}

// Appends r; surrogates and values past U+10FFFF append U+FFFD.
inline void append(std::string& out, char32_t r) {
    if ((r >= 0xD800 && r <= 0xDFFF) || r > max_rune) r = rune_error;
    if (r < 0x80) {
        out += static_cast<char>(r);
    } else if (r < 0x800) {
        out += static_cast<char>(0xC0 | (r >> 6));
        out += static_cast<char>(0x80 | (r & 0x3F));
    } else if (r < 0x10000) {
        out += static_cast<char>(0xE0 | (r >> 12));
        out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (r & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (r >> 18));
        out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (r & 0x3F));
    }
}

}  // namespace rookery::tmpl::escape::utf8
