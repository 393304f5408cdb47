#include "rookery/template/escape/html.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "rookery/template/escape/attr.hpp"
#include "rookery/template/escape/transition.hpp"
#include "rookery/template/escape/utf8.hpp"

namespace rookery::tmpl::escape {
namespace {

using Table = std::array<std::string_view, 0x80>;

// NUL becomes U+FFFD, as the HTML parser would turn it in attribute values.
constexpr Table make_html_table(bool keep_amp) {
    Table t{};
    t[0] = "\xEF\xBF\xBD";
    t['"'] = "&#34;";
    if (!keep_amp) t['&'] = "&amp;";
    t['\''] = "&#39;";
    t['+'] = "&#43;";
    t['<'] = "&lt;";
    t['>'] = "&gt;";
    return t;
}

// Unquoted values also end at white space and are broken by "=" and "`"
// (which some browsers treat as a quote).
constexpr Table make_nospace_table(bool keep_amp) {
    Table t{};
    t[0] = "&#xfffd;";
    t['\t'] = "&#9;";
    t['\n'] = "&#10;";
    t['\v'] = "&#11;";
    t['\f'] = "&#12;";
    t['\r'] = "&#13;";
    t[' '] = "&#32;";
    t['"'] = "&#34;";
    if (!keep_amp) t['&'] = "&amp;";
    t['\''] = "&#39;";
    t['+'] = "&#43;";
    t['<'] = "&lt;";
    t['='] = "&#61;";
    t['>'] = "&gt;";
    t['`'] = "&#96;";
    return t;
}

constexpr Table html_table = make_html_table(false);
constexpr Table html_norm_table = make_html_table(true);
constexpr Table nospace_table = make_nospace_table(false);
constexpr Table nospace_norm_table = make_nospace_table(true);

constexpr char hex_digits[] = "0123456789abcdef";

// The bytes that can need work under a table: its entries, and with
// check_runes every non-ASCII byte (a non-character may start there).
using Specials = std::array<bool, 0x100>;

constexpr Specials specials_of(const Table& t, bool check_runes) {
    Specials s{};
    for (std::size_t i = 0; i < t.size(); ++i) s[i] = !t[i].empty();
    for (std::size_t i = 0x80; i < s.size(); ++i) s[i] = check_runes;
    return s;
}

constexpr Specials html_specials = specials_of(html_table, false);
constexpr Specials html_norm_specials = specials_of(html_norm_table, false);
constexpr Specials nospace_specials = specials_of(nospace_table, true);
constexpr Specials nospace_norm_specials = specials_of(nospace_norm_table, true);

const Specials& specials_for(const Table& t) {
    if (&t == &html_table) return html_specials;
    if (&t == &html_norm_table) return html_norm_specials;
    if (&t == &nospace_table) return nospace_specials;
    return nospace_norm_specials;
}

// bad_runes: pass non-characters through (quoted contexts tolerate them);
// otherwise they become references, as unquoted values in old browsers end at them.
// Appends the escaped s to out and reports true, or reports false (out
// untouched) when s needs no escaping.
bool html_replace_into(std::string_view s, const Table& table, bool bad_runes, std::string& out) {
    // Most values need nothing: find the first byte that may, cheaply.
    const Specials& special = specials_for(table);
    // Four bytes a step while they are all ordinary: the usual value is scanned
    // in a quarter of the loop steps.
    // As a number, so that four of them are or-ed without a branch between.
    const auto is_special = [&](std::size_t i) -> unsigned {
        return special[static_cast<unsigned char>(s[i])];
    };
    std::size_t first = 0;
    while (first + 4 <= s.size() && !(is_special(first) | is_special(first + 1) |
                                      is_special(first + 2) | is_special(first + 3)))
        first += 4;
    while (first < s.size() && !is_special(first)) ++first;
    if (first == s.size()) return false;
    std::size_t written = 0;
    bool changed = false;
    for (std::size_t i = first; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            // Only ASCII has replacements; multi-byte runes never start below 0x80.
            if (!table[b].empty()) {
                if (!changed) out.reserve(out.size() + s.size() + 16);
                changed = true;
                out.append(s.substr(written, i - written));
                out.append(table[b]);
                written = i + 1;
            }
            ++i;
            continue;
        }
        if (bad_runes) {
            ++i;
            continue;
        }
        const auto [r, w] = utf8::decode(s, i);
        if ((r >= 0xFDD0 && r <= 0xFDEF) || (r >= 0xFFF0 && r <= 0xFFFF)) {
            changed = true;
            out.append(s.substr(written, i - written));
            out += "&#x";
            std::string digits;
            for (char32_t v = r; v != 0; v >>= 4)
                digits.insert(digits.begin(), hex_digits[v & 0xF]);
            out += digits;
            out += ';';
            written = i + w;
        }
        i += w;
    }
    if (!changed) return false;
    out.append(s.substr(written));
    return true;
}

std::string html_replace(std::string_view s, const Table& table, bool bad_runes) {
    std::string out;
    if (!html_replace_into(s, table, bad_runes, out)) return std::string(s);
    return out;
}

constexpr std::string_view delim_ends(Delim d) {
    switch (d) {
        case Delim::double_quote:
            return "\"";
        case Delim::single_quote:
            return "'";
        case Delim::space_or_tag_end:
            return " \t\n\f\r>";
        case Delim::none:
            break;
    }
    return "";
}

// Characters that the Windows-1252 code page puts at 0x80..0x9F, which
// browsers decode numeric references in that range as.
constexpr std::array<char32_t, 32> windows_1252{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Named references, with the terminating ";" when it is part of the name.
constexpr std::array<std::pair<std::string_view, char32_t>, 86> entities{{
    {"AMP", '&'},
    {"AMP;", '&'},
    {"COPY", 0xA9},
    {"COPY;", 0xA9},
    {"GT", '>'},
    {"GT;", '>'},
    {"Hat;", '^'},
    {"LT", '<'},
    {"LT;", '<'},
    {"NewLine;", '\n'},
    {"QUOT", '"'},
    {"QUOT;", '"'},
    {"REG", 0xAE},
    {"REG;", 0xAE},
    {"Tab;", '\t'},
    {"UnderBar;", '_'},
    {"VerticalLine;", '|'},
    {"amp", '&'},
    {"amp;", '&'},
    {"apos;", '\''},
    {"ast;", '*'},
    {"bsol;", '\\'},
    {"bull;", 0x2022},
    {"colon;", ':'},
    {"comma;", ','},
    {"commat;", '@'},
    {"copy", 0xA9},
    {"copy;", 0xA9},
    {"deg", 0xB0},
    {"deg;", 0xB0},
    {"divide", 0xF7},
    {"divide;", 0xF7},
    {"dollar;", '$'},
    {"equals;", '='},
    {"euro;", 0x20AC},
    {"excl;", '!'},
    {"grave;", '`'},
    {"gt", '>'},
    {"gt;", '>'},
    {"hellip;", 0x2026},
    {"laquo", 0xAB},
    {"laquo;", 0xAB},
    {"lbrace;", '{'},
    {"lbrack;", '['},
    {"lcub;", '{'},
    {"ldquo;", 0x201C},
    {"lowbar;", '_'},
    {"lpar;", '('},
    {"lsqb;", '['},
    {"lsquo;", 0x2018},
    {"lt", '<'},
    {"lt;", '<'},
    {"mdash;", 0x2014},
    {"midast;", '*'},
    {"middot", 0xB7},
    {"middot;", 0xB7},
    {"nbsp", 0xA0},
    {"nbsp;", 0xA0},
    {"ndash;", 0x2013},
    {"num;", '#'},
    {"percnt;", '%'},
    {"period;", '.'},
    {"plus;", '+'},
    {"quest;", '?'},
    {"quot", '"'},
    {"quot;", '"'},
    {"raquo", 0xBB},
    {"raquo;", 0xBB},
    {"rbrace;", '}'},
    {"rbrack;", ']'},
    {"rcub;", '}'},
    {"rdquo;", 0x201D},
    {"reg", 0xAE},
    {"reg;", 0xAE},
    {"rpar;", ')'},
    {"rsqb;", ']'},
    {"rsquo;", 0x2019},
    {"semi;", ';'},
    {"sol;", '/'},
    {"times", 0xD7},
    {"times;", 0xD7},
    {"trade;", 0x2122},
    {"verbar;", '|'},
    {"vert;", '|'},
    {"NonBreakingSpace;", 0xA0},
    {"DiacriticalGrave;", '`'},
}};

// The names without ";" are at most this long; longer runs are tried by prefix.
constexpr std::size_t longest_entity_without_semicolon = 6;

std::optional<char32_t> find_entity(std::string_view name) {
    for (const auto& [n, r] : entities)
        if (n == name) return r;
    return std::nullopt;
}

bool is_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Decodes the reference at s[0] == '&'; returns the bytes consumed (0: none).
std::size_t unescape_entity(std::string_view s, std::string& out) {
    std::size_t i = 1;
    if (s.size() <= 1) return 0;
    if (s[i] == '#') {
        if (s.size() <= 3) return 0;
        ++i;
        bool hex = false;
        if (s[i] == 'x' || s[i] == 'X') {
            hex = true;
            ++i;
        }
        std::uint64_t x = 0;
        while (i < s.size()) {
            const char c = s[i++];
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit >= 0) {
                x = std::min<std::uint64_t>(x * (hex ? 16 : 10) + digit, 0x7FFFFFFF);
                continue;
            }
            if (c != ';') --i;
            break;
        }
        if (i <= 3) return 0;
        char32_t r = static_cast<char32_t>(x);
        if (r >= 0x80 && r <= 0x9F)
            r = windows_1252[r - 0x80];
        else if (r == 0 || (r >= 0xD800 && r <= 0xDFFF) || r > utf8::max_rune)
            r = utf8::rune_error;
        utf8::append(out, r);
        return i;
    }
    while (i < s.size()) {
        const char c = s[i++];
        if (is_alnum(c)) continue;
        if (c != ';') --i;
        break;
    }
    const std::string_view name = s.substr(1, i - 1);
    if (name.empty()) return 0;
    if (const auto r = find_entity(name)) {
        utf8::append(out, *r);
        return i;
    }
    // "&ampfoo" reads as "&foo": a legacy name without ";" is matched by prefix.
    std::size_t max_len = std::min(name.size() - 1, longest_entity_without_semicolon);
    for (std::size_t j = max_len; j > 1; --j) {
        if (const auto r = find_entity(name.substr(0, j))) {
            utf8::append(out, *r);
            return j + 1;
        }
    }
    return 0;
}

}  // namespace

std::string html_escape(std::string_view s, Content k) {
    if (k == Content::html) return std::string(s);
    return html_replace(s, html_table, true);
}

std::string rcdata_escape(std::string_view s, Content k) {
    if (k == Content::html) return html_replace(s, html_norm_table, true);
    return html_replace(s, html_table, true);
}

std::string attr_escape(std::string_view s, Content k) {
    if (k == Content::html) return html_replace(strip_tags(s), html_norm_table, true);
    return html_replace(s, html_table, true);
}

bool html_escape_into(std::string_view s, Content k, std::string& out) {
    return k != Content::html && html_replace_into(s, html_table, true, out);
}

bool rcdata_escape_into(std::string_view s, Content k, std::string& out) {
    return html_replace_into(s, k == Content::html ? html_norm_table : html_table, true, out);
}

bool attr_escape_into(std::string_view s, Content k, std::string& out) {
    if (k == Content::html) {
        out += attr_escape(s, k);
        return true;
    }
    return html_replace_into(s, html_table, true, out);
}

bool nospace_escape_into(std::string_view s, Content k, std::string& out) {
    if (s.empty() || k == Content::html) {
        out += nospace_escape(s, k);
        return true;
    }
    return html_replace_into(s, nospace_table, false, out);
}

std::string nospace_escape(std::string_view s, Content k) {
    if (s.empty()) return filter_failsafe;
    if (k == Content::html) return html_replace(strip_tags(s), nospace_norm_table, false);
    return html_replace(s, nospace_table, false);
}

std::string html_name_filter(std::string_view s, Content k) {
    if (k == Content::html_attr) return std::string(s);
    // An empty name would make the value after it the value of the attribute
    // before: <input checked {{.K}}={{.V}}>.
    if (s.empty()) return filter_failsafe;
    std::string name(s);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // A name that would make its value script, style or a URL is refused: the
    // value was escaped for a plain attribute.
    if (attr_type(name) != Content::plain) return filter_failsafe;
    for (char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return filter_failsafe;
    return name;
}

std::string comment_escape(std::string_view, Content) { return {}; }

std::string strip_tags(std::string_view html) {
    std::string out;
    Context c;
    std::size_t i = 0;
    bool all_text = true;
    while (i != html.size()) {
        if (c.delim == Delim::none) {
            // The bodies of script and style are kept as text, not parsed as code.
            const std::string_view rest = html.substr(i);
            auto [d, nread] = c.element != Element::none && !is_in_tag(c.state)
                                  ? special_tag_end(c, rest)
                                  : transition(c, rest);
            const std::size_t i1 = i + nread;
            if (c.state == State::text || c.state == State::rcdata) {
                std::size_t j = i1;
                if (d.state != c.state) {
                    for (std::size_t j1 = j; j1 > i; --j1) {
                        if (html[j1 - 1] == '<') {
                            j = j1 - 1;
                            break;
                        }
                    }
                }
                out.append(html.substr(i, j - i));
            } else {
                all_text = false;
            }
            c = std::move(d);
            i = i1;
            continue;
        }
        const auto end = html.find_first_of(delim_ends(c.delim), i);
        if (end == std::string_view::npos) break;
        std::size_t i1 = end;
        if (c.delim != Delim::space_or_tag_end) ++i1;
        Context next;
        next.state = State::tag;
        next.element = c.element;
        c = std::move(next);
        i = i1;
    }
    if (all_text) return std::string(html);
    if (c.state == State::text || c.state == State::rcdata) out.append(html.substr(i));
    return out;
}

std::string html_unescape(std::string_view s) {
    auto amp = s.find('&');
    if (amp == std::string_view::npos) return std::string(s);
    std::string out(s.substr(0, amp));
    std::size_t i = amp;
    while (i < s.size()) {
        if (s[i] != '&') {
            out += s[i++];
            continue;
        }
        const std::size_t used = unescape_entity(s.substr(i), out);
        if (used == 0) {
            out += '&';
            ++i;
        } else {
            i += used;
        }
    }
    return out;
}

}  // namespace rookery::tmpl::escape
