/*
 * Provides string helpers for configuration text. Trimming and field splitting recognise ASCII
 * white space and a fixed set of Unicode spaces encoded in UTF-8, decoded by space_at() going
 * forward and space_before() going backward. lower() changes ASCII letters only, clean_path()
 * normalises a path purely as text, and trim_char() strips one character from both ends.
 */
#include "rookery/config/text.hpp"

#include <cstdint>

namespace rookery::config::text {
namespace {

// Code points that count as white space beyond ASCII: U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_unicode_space(std::uint32_t cp) {
    return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
           cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

bool is_ascii_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Length of the white-space character that starts at text[pos], 0 if none.
std::size_t space_at(std::string_view text, std::size_t pos) {
    // Example: the bytes E3 80 80 give len 3 and cp 0x3, then 0xC0, then 0x3000, a space. C2 A0
    // gives 0xA0. A truncated sequence, or a byte that is not a continuation, counts as no space.
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) return is_ascii_space(c) ? 1 : 0;
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else {
        // Lead bytes from F0 upward land here, and so do stray continuation bytes (80 to BF).
        return 0;  // no white space needs four bytes
    }
    if (pos + len > text.size()) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    return is_unicode_space(cp) ? len : 0;
}

// Length of the white-space character that ends just before text[end], 0 if none.
std::size_t space_before(std::string_view text, std::size_t end) {
    // Steps back over continuation bytes to at most three bytes and decodes from the first lead
    // byte found. That character must end exactly at end. Example: "x" C2 A0 with end 3 finds C2
    // at len 2, and space_at gives 2, so the result is 2.
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        const auto c = static_cast<unsigned char>(text[end - len]);
        if (len == 1 && c < 0x80) return is_ascii_space(c) ? 1 : 0;
        if ((c & 0xC0) != 0x80) return space_at(text, end - len) == len ? len : 0;
    }
    return 0;
}

}  // namespace

std::string_view trim_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto n = space_at(text, begin);
        if (n == 0) break;
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const auto n = space_before(text, end);
        if (n == 0) break;
        end -= n;
    }
    return text.substr(begin, end - begin);
}

// Runs of white space separate fields, and leading, trailing or repeated spaces produce no empty
// field: "  a  b " gives "a", "b". Non-space bytes advance one at a time, and since continuation
// bytes never start a space, multi-byte letters stay whole.
std::vector<std::string_view> fields(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    std::size_t start = std::string_view::npos;
    while (pos < text.size()) {
        const auto n = space_at(text, pos);
        if (n > 0) {
            if (start != std::string_view::npos) out.push_back(text.substr(start, pos - start));
            start = std::string_view::npos;
            pos += n;
        } else {
            if (start == std::string_view::npos) start = pos;
            ++pos;
        }
    }
    if (start != std::string_view::npos) out.push_back(text.substr(start));
    return out;
}

// Only ASCII letters change, and bytes of UTF-8 sequences pass through untouched.
std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

std::string clean_path(std::string_view path) {
    const bool rooted = !path.empty() && path.front() == '/';
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    // The bound is <= size so that the last part, empty or not, is processed too.
    while (pos <= path.size()) {
        auto end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        const auto part = path.substr(pos, end - pos);
        // ".." removes the previous part. With nothing to remove, a relative path keeps the ".."
        // and a rooted one drops it. Example: "a/../../b" gives "../b", and "/../x" gives "/x".
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!rooted)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = end + 1;
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    // A path that reduces to nothing, such as "" or "a/..", gives ".".
    return out.empty() ? std::string(".") : out;
}

// Every repeat at both ends is removed, so "//img//" gives "img".
std::string_view trim_char(std::string_view text, char c) {
    while (!text.empty() && text.front() == c) text.remove_prefix(1);
    while (!text.empty() && text.back() == c) text.remove_suffix(1);
    return text;
}

}  // namespace rookery::config::text
