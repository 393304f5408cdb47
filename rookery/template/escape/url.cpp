#include "rookery/template/escape/url.hpp"

#include <array>

namespace rookery::tmpl::escape {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool equal_fold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// What process_url_onto does with a byte, looked up in one table rather than
// decided by a switch per byte.
enum class UrlByte : unsigned char {
    keep,      // unreserved (RFC 3986 2.3): letters, digits, "-", ".", "_", "~"
    reserved,  // reserved (RFC 3986 2.2): kept by a normaliser, encoded otherwise
    percent,   // "%": a normaliser keeps a valid escape
    encode,
};

constexpr std::array<UrlByte, 0x100> make_url_bytes() {
    std::array<UrlByte, 0x100> t{};
    for (auto& b : t) b = UrlByte::encode;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = UrlByte::keep;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = UrlByte::keep;
    for (int c = '0'; c <= '9'; ++c) t[c] = UrlByte::keep;
    for (char c : std::string_view("-._~")) t[static_cast<unsigned char>(c)] = UrlByte::keep;
    // "'" and parentheses are sub-delims but are encoded, so the output also
    // fits in single-quoted attributes and unquoted CSS url(...).
    for (char c : std::string_view("!#$&*+,/:;=?@[]"))
        t[static_cast<unsigned char>(c)] = UrlByte::reserved;
    t['%'] = UrlByte::percent;
    return t;
}

constexpr std::array<UrlByte, 0x100> url_bytes = make_url_bytes();

// The bytes that pass unencoded wherever they stand: with norm also the
// reserved ones. "%" is not among them, as only a valid escape passes.
constexpr std::array<bool, 0x100> make_passes(bool norm) {
    std::array<bool, 0x100> t{};
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = url_bytes[i] == UrlByte::keep || (norm && url_bytes[i] == UrlByte::reserved);
    return t;
}

constexpr std::array<bool, 0x100> passes_normalized = make_passes(true);
constexpr std::array<bool, 0x100> passes_escaped = make_passes(false);

// Reports whether process_url_onto encodes the byte s[i].
bool encodes(std::string_view s, std::size_t i, bool norm) {
    switch (url_bytes[static_cast<unsigned char>(s[i])]) {
        case UrlByte::keep:
            return false;
        case UrlByte::reserved:
            return !norm;
        case UrlByte::percent:
            // A normaliser keeps valid escapes.
            return !(norm && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2]));
        case UrlByte::encode:
            break;
    }
    return true;
}

// Reports whether process_url_onto would change s: most values need nothing,
// and then nothing is written.
bool needs_encoding(std::string_view s, bool norm) {
    const auto& passes = norm ? passes_normalized : passes_escaped;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!passes[static_cast<unsigned char>(s[i])] && encodes(s, i, norm)) return true;
    return false;
}

// Appends s percent-encoded; returns whether anything had to be encoded.
// UTF-8 bytes are encoded one by one, as encodeURIComponent does.
bool process_url_onto(std::string_view s, bool norm, std::string& out) {
    std::size_t written = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!encodes(s, i, norm)) continue;
        const char c = s[i];
        out.append(s.substr(written, i - written));
        const auto b = static_cast<unsigned char>(c);
        out += '%';
        out += hex_digits[b >> 4];
        out += hex_digits[b & 0xF];
        written = i + 1;
    }
    out.append(s.substr(written));
    return written != 0;
}

std::string url_process(std::string_view s, Content k, bool norm) {
    if (k == Content::url) norm = true;
    std::string out;
    out.reserve(s.size() + 16);
    process_url_onto(s, norm, out);
    return out;
}

// HTML white space (the WHATWG "ASCII whitespace").
bool is_html_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool is_html_space_or_ascii_alnum(char c) {
    return is_html_space(c) || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
           (c >= 'A' && c <= 'Z');
}

void filter_srcset_element(std::string_view s, std::size_t left, std::size_t right,
                           std::string& out) {
    std::size_t start = left;
    while (start < right && is_html_space(s[start])) ++start;
    std::size_t end = right;
    for (std::size_t i = start; i < right; ++i) {
        if (is_html_space(s[i])) {
            end = i;
            break;
        }
    }
    if (const std::string_view url = s.substr(start, end - start); is_safe_url(url)) {
        bool metadata_ok = true;
        for (std::size_t i = end; i < right; ++i) {
            if (!is_html_space_or_ascii_alnum(s[i])) {
                metadata_ok = false;
                break;
            }
        }
        if (metadata_ok) {
            out.append(s.substr(left, start - left));
            process_url_onto(url, true, out);
            out.append(s.substr(end, right - end));
            return;
        }
    }
    out += '#';
    out += filter_failsafe;
}

}  // namespace

bool is_safe_url(std::string_view s) {
    const auto colon = s.find(':');
    if (colon == std::string_view::npos) return true;
    const std::string_view scheme = s.substr(0, colon);
    // "/a:b" and "a/b:c" are paths, not schemes.
    if (scheme.find('/') != std::string_view::npos) return true;
    return equal_fold(scheme, "http") || equal_fold(scheme, "https") ||
           equal_fold(scheme, "mailto");
}

std::string url_filter(std::string_view s, Content k) {
    if (k == Content::url) return std::string(s);
    if (!is_safe_url(s)) return std::string("#") + filter_failsafe;
    return std::string(s);
}

std::string url_normalize(std::string_view s, Content k) { return url_process(s, k, true); }

bool url_filter_into(std::string_view s, Content k, std::string& out) {
    if (k == Content::url || is_safe_url(s)) return false;
    out += '#';
    out += filter_failsafe;
    return true;
}

bool url_normalize_into(std::string_view s, Content, std::string& out) {
    if (!needs_encoding(s, true)) return false;
    process_url_onto(s, true, out);
    return true;
}

bool url_escape_into(std::string_view s, Content k, std::string& out) {
    if (!needs_encoding(s, k == Content::url)) return false;
    process_url_onto(s, k == Content::url, out);
    return true;
}

std::string url_escape(std::string_view s, Content k) { return url_process(s, k, false); }

std::string srcset_filter_and_escape(std::string_view s, Content k) {
    if (k == Content::srcset) return std::string(s);
    std::string out;
    if (k == Content::url) {
        // Normalising removes the white space that would separate a URL from
        // its metadata; commas would separate candidates.
        process_url_onto(s, true, out);
        std::string encoded;
        for (char c : out) {
            if (c == ',')
                encoded += "%2c";
            else
                encoded += c;
        }
        return encoded;
    }
    std::size_t written = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == ',') {
            filter_srcset_element(s, written, i, out);
            out += ',';
            written = i + 1;
        }
    }
    filter_srcset_element(s, written, s.size(), out);
    return out;
}

}  // namespace rookery::tmpl::escape
