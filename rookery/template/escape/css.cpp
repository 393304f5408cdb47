#include "rookery/template/escape/css.hpp"

#include <array>

#include "rookery/template/escape/utf8.hpp"

namespace rookery::tmpl::escape {
namespace {

using Table = std::array<std::string_view, 0x80>;

// HTML specials are hex-escaped too, so the output is safe in a style attribute.
constexpr Table make_css_table() {
    Table t{};
    t[0] = "\\0";
    t['\t'] = "\\9";
    t['\n'] = "\\a";
    t['\f'] = "\\c";
    t['\r'] = "\\d";
    t['"'] = "\\22";
    t['&'] = "\\26";
    t['\''] = "\\27";
    t['('] = "\\28";
    t[')'] = "\\29";
    t['+'] = "\\2b";
    t['/'] = "\\2f";
    t[':'] = "\\3a";
    t[';'] = "\\3b";
    t['<'] = "\\3c";
    t['>'] = "\\3e";
    t['\\'] = "\\\\";
    t['{'] = "\\7b";
    t['}'] = "\\7d";
    return t;
}

constexpr Table css_table = make_css_table();

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char32_t hex_decode(std::string_view s) {
    char32_t r = 0;
    for (char c : s) {
        r <<= 4;
        if (c >= '0' && c <= '9')
            r |= static_cast<char32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            r |= static_cast<char32_t>(c - 'a' + 10);
        else
            r |= static_cast<char32_t>(c - 'A' + 10);
    }
    return r;
}

bool is_css_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// One optional white space after a hex escape ends it, CRLF counting as one.
std::string_view skip_css_space(std::string_view s) {
    if (s.empty()) return s;
    switch (s[0]) {
        case '\t':
        case '\n':
        case '\f':
        case ' ':
            return s.substr(1);
        case '\r':
            return s.substr(s.size() >= 2 && s[1] == '\n' ? 2 : 1);
        default:
            return s;
    }
}

bool is_css_nmchar(char32_t r) {
    return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9') || r == '-' ||
           r == '_' || (r >= 0x80 && r <= 0xD7FF) || (r >= 0xE000 && r <= 0xFFFD) ||
           (r >= 0x10000 && r <= 0x10FFFF);
}

}  // namespace

std::string css_escape(std::string_view s, Content) {
    std::string out;
    std::size_t written = 0;
    // Only ASCII has replacements, and no multi-byte rune holds an ASCII byte.
    for (std::size_t i = 0; i < s.size();) {
        const auto r = static_cast<unsigned char>(s[i]);
        const std::size_t w = 1;
        if (r < css_table.size() && !css_table[r].empty()) {
            if (written == 0) out.reserve(s.size() + 16);
            const std::string_view repl = css_table[r];
            out.append(s.substr(written, i - written));
            out.append(repl);
            written = i + w;
            // A hex escape swallows a following hex digit or white space.
            if (repl != "\\\\" &&
                (written == s.size() || is_hex(s[written]) || is_css_space(s[written])))
                out += ' ';
        }
        i += w;
    }
    if (written == 0) return std::string(s);
    out.append(s.substr(written));
    return out;
}

std::string css_value_filter(std::string_view s, Content k) {
    if (k == Content::css) return std::string(s);
    const std::string b = decode_css(s);
    std::string id;
    // Browsers recover from a bad declaration by skipping to its end while
    // matching brackets and quotes; an unmatched one would make them resume
    // inside attacker-chosen text.
    for (std::size_t i = 0; i < b.size(); ++i) {
        const char c = b[i];
        switch (c) {
            case 0:
            case '"':
            case '\'':
            case '(':
            case ')':
            case '/':
            case ';':
            case '@':
            case '[':
            case '\\':
            case ']':
            case '`':
            case '{':
            case '}':
            case '<':
            case '>':
                return filter_failsafe;
            case '-':
                // "<!--" and "-->"; "--" is in no valid identifier.
                if (i != 0 && b[i - 1] == '-') return filter_failsafe;
                // Left out of id: "-moz-binding" must still read "mozbinding".
                break;
            default:
                if (const auto u = static_cast<unsigned char>(c); u < 0x80 && is_css_nmchar(u))
                    id += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                break;
        }
    }
    // expression() and -moz-binding run script in old browsers.
    if (id.find("expression") != std::string::npos || id.find("mozbinding") != std::string::npos)
        return filter_failsafe;
    return b;
}

std::string decode_css(std::string_view s) {
    if (s.find('\\') == std::string_view::npos) return std::string(s);
    std::string out;
    out.reserve(s.size());
    while (!s.empty()) {
        std::size_t i = s.find('\\');
        if (i == std::string_view::npos) i = s.size();
        out.append(s.substr(0, i));
        s.remove_prefix(i);
        if (s.size() < 2) break;
        if (is_hex(s[1])) {
            // "\" and up to six hex digits, then one optional white space.
            std::size_t j = 2;
            while (j < s.size() && j < 7 && is_hex(s[j])) ++j;
            char32_t r = hex_decode(s.substr(1, j - 1));
            if (r > utf8::max_rune) {
                r /= 16;
                --j;
            }
            utf8::append(out, r);
            s = skip_css_space(s.substr(j));
        } else {
            // "\\" is "\" and "\"" is '"'.
            const std::size_t n = utf8::decode(s, 1).width;
            out.append(s.substr(1, n));
            s.remove_prefix(1 + n);
        }
    }
    return out;
}

bool ends_with_css_keyword(std::string_view s, std::string_view kw) {
    if (s.size() < kw.size()) return false;
    const std::size_t i = s.size() - kw.size();
    if (i != 0 && is_css_nmchar(utf8::decode_last(s.substr(0, i)).rune)) return false;
    for (std::size_t k = 0; k < kw.size(); ++k) {
        char c = s[i + k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kw[k]) return false;
    }
    return true;
}

}  // namespace rookery::tmpl::escape
