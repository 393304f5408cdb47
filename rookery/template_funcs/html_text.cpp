/*
 * Converts between HTML and plain text for html2str, htmlquote and htmlunquote. html_to_text runs
 * a fixed pipeline of string passes, each feeding the next: tags lowercased, style and script
 * parts cut out, the remaining tags replaced by line feeds, and whitespace runs collapsed.
 * html_quote swaps a few characters for entities. html_unquote decodes numeric references itself
 * and named ones by binary search in the HTML5 table. All three trim their result with trim_space.
 */
#include "rookery/template_funcs/html_text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "rookery/config/text.hpp"
#include "rookery/template_funcs/html_entities.hpp"

namespace rookery::template_funcs {
namespace {

using config::text::trim_space;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where the tag that starts at text[open] ends: the nearest ">" after at least one
// character, so "<>" alone is no tag but "<>x>" is.
std::size_t tag_end(std::string_view text, std::size_t open) {
    return open + 2 > text.size() ? std::string_view::npos : text.find('>', open + 2);
}

// Only bytes inside a tag are lowered, so "<STYLE>" becomes "<style>" and the later searches match
// any case; text between tags keeps its case.
std::string lower_tags(std::string_view text) {
    std::string out(text);
    for (std::size_t open = out.find('<'); open != std::string::npos;) {
        auto const close = tag_end(out, open);
        // With no ">" left, no later "<" can start a tag either.
        if (close == std::string::npos) break;
        std::transform(out.begin() + open, out.begin() + close + 1, out.begin() + open,
                       ascii_lower);
        open = out.find('<', close + 1);
    }
    return out;
}

// Removes every part from start up to the nearest end that follows at least one more
// character after start.
std::string remove_parts(std::string_view text, std::string_view start, std::string_view end) {
    std::string out;
    std::size_t from = 0;
    for (;;) {
        auto const open = text.find(start, from);
        if (open == std::string_view::npos) break;
        // The end is searched for from one character past start: "a<style>x</style>b" gives "ab".
        // When no end follows, the rest of the text is kept, later starts included.
        auto const close = text.find(end, open + start.size() + 1);
        if (close == std::string_view::npos) break;
        out.append(text.substr(from, open - from));
        from = close + end.size();
    }
    out.append(text.substr(from));
    return out;
}

// Each complete tag becomes one line feed, so "a<br>b" gives "a\nb"; from an unterminated "<" on,
// the text is copied unchanged.
std::string tags_to_line_feeds(std::string_view text) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t open = text.find('<'); open != std::string_view::npos;) {
        auto const close = tag_end(text, open);
        if (close == std::string_view::npos) break;
        out.append(text.substr(from, open - from));
        out.push_back('\n');
        from = close + 1;
        open = text.find('<', from);
    }
    out.append(text.substr(from));
    return out;
}

bool is_collapsed_space(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::string collapse_space_runs(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t run = i;
        while (run < text.size() && is_collapsed_space(text[run])) ++run;
        // A run of two or more of these characters becomes one line feed, and a single one is kept
        // as it is: "a \n b" gives "a\nb", while "a b" stays.
        if (run - i >= 2) {
            out.push_back('\n');
            i = run;
        } else {
            out.push_back(text[i]);
            ++i;
        }
    }
    return out;
}

// cp must be below 0x110000, which decode_numeric's range checks ensure; each range gives one to
// four bytes.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Numeric references from 0x80 to 0x9F name Windows-1252 characters in practice, and
// HTML5 decodes them so.
constexpr std::array<std::uint32_t, 32> windows_1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr std::uint32_t beyond_unicode = 0x110000;

int digit_value(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes "&#..." at text[0]; returns the bytes used, 0 when it is no reference.
std::size_t decode_numeric(std::string_view text, std::string& out) {
    std::size_t i = 2;
    bool const hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    std::size_t const digits_from = i;
    std::uint32_t cp = 0;
    // cp never exceeds 0x110000, so cp * 16 + 15 stays below 2^32 and cannot overflow.
    for (int d; i < text.size() && (d = digit_value(text[i], hex)) >= 0; ++i)
        // Saturate: a long run of digits must still end as U+FFFD, not wrap around.
        cp = std::min<std::uint32_t>(cp * (hex ? 16 : 10) + d, beyond_unicode);
    // With no digits, as in "&#;" or "&#x", 0 is returned and the caller keeps the "&" as text.
    if (i == digits_from) return 0;
    if (i < text.size() && text[i] == ';') ++i;
    if (cp >= 0x80 && cp <= 0x9F)
        cp = windows_1252[cp - 0x80];
    else if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp >= beyond_unicode)
        cp = 0xFFFD;
    append_utf8(out, cp);
    return i;
}

bool is_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The binary search relies on the table's byte-order sorting; an empty view means no entry has
// exactly that name.
std::string_view find_reference(std::string_view name) {
    auto const table = named_references();
    auto const found = std::lower_bound(
        table.begin(), table.end(), name,
        [](const NamedReference& entry, std::string_view key) { return entry.name < key; });
    return found != table.end() && found->name == name ? found->text : std::string_view();
}

// Decodes "&name" at text[0]; returns the bytes used, 0 when it is no reference.
std::size_t decode_named(std::string_view text, std::string& out) {
    std::size_t i = 1;
    while (i < text.size() && is_alnum(text[i])) ++i;
    // A following ";" joins the name, since table names that take one store it: "&amp;" looks up
    // "amp;" and uses 5 bytes.
    if (i < text.size() && text[i] == ';') ++i;
    auto const name = text.substr(1, i - 1);
    // For a lone "&" or "& x" the name is empty, so the caller writes the "&" literally.
    if (name.empty()) return 0;
    if (auto const found = find_reference(name); !found.empty()) {
        out.append(found);
        return i;
    }
    // Legacy names stand without ";" even inside a longer word ("&ampx" is "&x"); the
    // longest of them has six letters.
    for (std::size_t len = std::min<std::size_t>(name.size() - 1, 6); len > 1; --len) {
        if (auto const found = find_reference(name.substr(0, len)); !found.empty()) {
            out.append(found);
            return 1 + len;
        }
    }
    return 0;
}

}  // namespace

std::string html_to_text(std::string_view text) {
    // Order matters: lowering first lets the removals match "<STYLE", and removing style and
    // script before the tag pass drops their contents. "<P>Hi <B>there</B></P>" reaches the trim
    // as "\nHi\nthere\n".
    std::string out = lower_tags(text);
    out = remove_parts(out, "<style", "</style>");
    out = remove_parts(out, "<script", "</script>");
    out = tags_to_line_feeds(out);
    out = collapse_space_runs(out);
    return std::string(trim_space(out));
}

// Every space becomes "&nbsp;", so spaces at the ends survive the final trim as entities.
std::string html_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto const rest = text.substr(i);
        switch (text[i]) {
            case '&':
                out += "&amp;";
                continue;
            case '\'':
                out += "&#39;";
                continue;
            case '<':
                out += "&lt;";
                continue;
            case '>':
                out += "&gt;";
                continue;
            case '"':
                out += "&#34;";
                continue;
            case ' ':
                out += "&nbsp;";
                continue;
            default:
                break;
        }
        // The curly quotes are three bytes each in UTF-8.
        if (rest.starts_with("\u201C")) {
            out += "&ldquo;";
            i += 2;
        } else if (rest.starts_with("\u201D")) {
            out += "&rdquo;";
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return std::string(trim_space(out));
}

std::string html_unquote(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            out.push_back(text[i++]);
            continue;
        }
        auto const rest = text.substr(i);
        // A "#" after the "&" selects numeric decoding; for example, "&lt;b&gt;" gives "<b>".
        std::size_t const used =
            rest.size() > 1 && rest[1] == '#' ? decode_numeric(rest, out) : decode_named(rest, out);
        // An unrecognized reference keeps its "&" and advances one byte, so the characters after
        // it are copied as ordinary text.
        if (used == 0) {
            out.push_back('&');
            ++i;
        } else {
            i += used;
        }
    }
    return std::string(trim_space(out));
}

}  // namespace rookery::template_funcs
