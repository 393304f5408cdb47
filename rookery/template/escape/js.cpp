#include "rookery/template/escape/js.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

#include "rookery/fmt/printf.hpp"
#include "rookery/template/escape/utf8.hpp"
#include "rookery/unicode/classes.hpp"

namespace rookery::tmpl::escape {
namespace {

using value::Kind;
using value::Value;
using Table = std::array<std::string_view, 0x80>;

constexpr char hex_digits[] = "0123456789abcdef";

// Control characters, as every JS escaper writes them.
constexpr Table make_low_table() {
    // An empty string_view entry means the byte passes unchanged; replace tests for exactly that.
    Table t{};
    constexpr std::array<std::string_view, 0x20> low{
        "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
        "\\u0008", "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
        "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
        "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f",
    };
    // Only entries 0x00..0x1F are set; 0x20..0x7F stay empty until a caller adds its specials, so
    // DEL (0x7F) passes raw.
    for (std::size_t i = 0; i < low.size(); ++i) t[i] = low[i];
    return t;
}

// HTML specials are written as \u escapes so that the output is also safe
// inside an HTML attribute without further escaping. "\v" means "v" in old
// IE, hence \u000b.
constexpr Table make_str_table(bool backslash, bool tmpl_lit) {
    // With backslash false, "\" passes, so escapes already inside JSStr text stay escapes.
    // tmpl_lit additionally covers "$", "{" and "}", which take part in ${...} substitution in
    // template literals.
    Table t = make_low_table();
    t['"'] = "\\u0022";
    t['`'] = "\\u0060";
    t['&'] = "\\u0026";
    t['\''] = "\\u0027";
    t['+'] = "\\u002b";
    t['/'] = "\\/";
    t['<'] = "\\u003c";
    t['>'] = "\\u003e";
    if (backslash) t['\\'] = "\\\\";
    if (tmpl_lit) {
        t['$'] = "\\u0024";
        t['{'] = "\\u007b";
        t['}'] = "\\u007d";
    }
    return t;
}

constexpr Table make_regexp_table() {
    Table t = make_low_table();
    t['"'] = "\\u0022";
    t['$'] = "\\$";
    t['&'] = "\\u0026";
    t['\''] = "\\u0027";
    t['('] = "\\(";
    t[')'] = "\\)";
    t['*'] = "\\*";
    t['+'] = "\\u002b";
    t['-'] = "\\-";
    t['.'] = "\\.";
    t['/'] = "\\/";
    t['<'] = "\\u003c";
    t['>'] = "\\u003e";
    t['?'] = "\\?";
    t['['] = "\\[";
    t['\\'] = "\\\\";
    t[']'] = "\\]";
    t['^'] = "\\^";
    t['{'] = "\\{";
    t['|'] = "\\|";
    t['}'] = "\\}";
    return t;
}

constexpr Table str_table = make_str_table(true, false);
// JSStr already carries its escapes: its backslashes are kept.
constexpr Table str_norm_table = make_str_table(false, false);
constexpr Table tmpl_lit_table = make_str_table(true, true);
constexpr Table regexp_table = make_regexp_table();

// Writes r as JS \u escapes: one UTF-16 unit, or the surrogate pair of a
// character beyond the BMP (a \u escape holds four hex digits, no more).
void append_u_escape(std::string& out, char32_t r) {
    // Writes exactly four hex digits (shifts 12, 8, 4, 0), so u must be at most 0xFFFF; the
    // surrogate split below ensures that.
    auto unit = [&out](char32_t u) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += hex_digits[(u >> shift) & 0xF];
    };
    if (r < 0x10000) {
        unit(r);
    } else {
        unit(0xD800 + ((r - 0x10000) >> 10));
        unit(0xDC00 + ((r - 0x10000) & 0x3FF));
    }
}

// written is the index of the first byte of s not yet copied to out. It stays 0 only while nothing
// has been replaced, because every replacement sets it to at least 1.
std::string replace(std::string_view s, const Table& table) {
    std::string out;
    std::size_t written = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::string_view repl;
        std::size_t w = 1;
        char32_t escaped = 0;
        bool u_escape = false;
        if (b < 0x80) {
            // An empty repl here means the ASCII byte needs no escape.
            repl = table[b];
        } else {
            // Characters that are not printable (U+2028 and U+2029, which end
            // lines in JS strings, among them) become \u escapes. Invalid
            // UTF-8 passes as it is, a byte at a time (U+FFFD is printable).
            const auto [r, width] = utf8::decode(s, i);
            w = width;
            u_escape = !unicode::is_print(r);
            escaped = r;
        }
        if (repl.empty() && !u_escape) {
            // Skips the continuation bytes of a multi-byte character; the loop's ++i steps past
            // its last byte.
            i += w - 1;
            continue;
        }
        // Reserves once, at the first replacement, with a small margin over the input size.
        if (written == 0) out.reserve(s.size() + 16);
        out.append(s.substr(written, i - written));
        if (u_escape)
            append_u_escape(out, escaped);
        else
            out.append(repl);
        // The replaced character is consumed, so the next unchanged run starts after its w bytes.
        written = i + w;
        i += w - 1;
    }
    // Nothing was replaced, so the input is returned as a copy.
    if (written == 0) return std::string(s);
    out.append(s.substr(written));
    return out;
}

// ASCII only: identifier characters beyond ASCII are not recognised here.
bool is_js_ident_part(char32_t r) {
    return r == '$' || r == '_' || (r >= '0' && r <= '9') || (r >= 'A' && r <= 'Z') ||
           (r >= 'a' && r <= 'z');
}

// JSON text with the HTML-sensitive "<", ">" and "&" escaped, as a JSON
// encoder for pages writes it.
void append_json_string(std::string& out, std::string_view s) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const auto [r, w] = utf8::decode(s, i);
        if (r < 0x80) {
            const char b = static_cast<char>(r);
            switch (b) {
                case '\\':
                    out += "\\\\";
                    break;
                case '"':
                    out += "\\\"";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (r < 0x20 || b == '<' || b == '>' || b == '&') {
                        out += "\\u00";
                        out += hex_digits[r >> 4];
                        out += hex_digits[r & 0xF];
                    } else {
                        out += b;
                    }
            }
        } else if (r == utf8::rune_error && w == 1) {
            out += "\\ufffd";
        } else if (!unicode::is_print(r)) {
            // As in the string escapers: U+2028 and U+2029 end lines in JS
            // source, and no other character that is not printable goes raw.
            append_u_escape(out, r);
        } else {
            out.append(s.substr(i, w));
        }
        i += w;
    }
    out += '"';
}

// JSON numbers: plain digits between 1e-6 and 1e21, exponent form outside,
// always the shortest digits that read back as d.
void append_json_float(std::string& out, double d) {
    char buf[64];
    const double abs = std::fabs(d);
    // Zero always takes the fixed branch. For example 1e21 goes to scientific, 123.0 to fixed, and
    // 5e-7 to scientific. to_chars without a precision gives the shortest digits that round-trip.
    const bool exp = abs != 0 && (abs < 1e-6 || abs >= 1e21);
    const auto res = std::to_chars(buf, buf + sizeof buf, d,
                                   exp ? std::chars_format::scientific : std::chars_format::fixed);
    std::string digits(buf, res.ptr);
    if (exp) {
        const std::size_t n = digits.size();
        // "1e-07" is written "1e-7".
        if (n >= 4 && digits[n - 4] == 'e' && digits[n - 3] == '-' && digits[n - 2] == '0')
            digits.erase(n - 2, 1);
    }
    out += digits;
}

void append_rfc3339_nano(std::string& out, const value::Time& t) {
    using namespace std::chrono;
    // Shifting the instant by the offset gives the local wall clock that the date and time fields
    // print.
    const auto local = t.point + seconds(t.offset_seconds);
    // floor, not truncation, so instants before the epoch still land on the right day with a
    // non-negative time of day.
    const auto day = floor<days>(local);
    const year_month_day ymd{day};
    const auto since_midnight = local - day;
    const auto secs = duration_cast<seconds>(since_midnight).count();
    // The fraction of the current second, 0..999999999.
    const auto nanos = duration_cast<nanoseconds>(since_midnight).count() % 1000000000;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02lld:%02lld:%02lld",
                  static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
    out += buf;
    if (nanos != 0) {
        std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
        std::string frac(buf);
        while (frac.back() == '0') frac.pop_back();
        out += frac;
    }
    if (t.offset_seconds == 0) {
        out += 'Z';
    } else {
        // The absolute offset is printed as hours and minutes, so -19800 gives "-05:30"; any
        // seconds part of the offset is not shown.
        const int off = t.offset_seconds < 0 ? -t.offset_seconds : t.offset_seconds;
        std::snprintf(buf, sizeof buf, "%c%02d:%02d", t.offset_seconds < 0 ? '-' : '+', off / 3600,
                      off / 60 % 60);
        out += buf;
    }
}

// Appends v as JSON; returns the encoder's error text when v has no JSON form.
std::optional<std::string> append_json(std::string& out, const Value& v) {
    // On the first error, recursion stops and returns that text with out partly written;
    // js_val_escape discards the JSON in that case.
    switch (v.kind()) {
        case Kind::nil:
            out += "null";
            return std::nullopt;
        case Kind::boolean:
            out += v.as_bool() ? "true" : "false";
            return std::nullopt;
        case Kind::int64:
            out += std::to_string(v.as_int());
            return std::nullopt;
        case Kind::uint64:
            out += std::to_string(v.as_uint());
            return std::nullopt;
        case Kind::float64: {
            const double d = v.as_double();
            // The error text shows the value as value::append_float writes it.
            if (std::isnan(d) || std::isinf(d)) {
                std::string shown;
                value::append_float(shown, d);
                return "json: unsupported value: " + shown;
            }
            append_json_float(out, d);
            return std::nullopt;
        }
        case Kind::list: {
            out += '[';
            bool first = true;
            for (const Value& e : v.list()) {
                if (!first) out += ',';
                first = false;
                if (auto err = append_json(out, e)) return err;
            }
            out += ']';
            return std::nullopt;
        }
        case Kind::map: {
            out += '{';
            bool first = true;
            // Entries follow the map's own iteration order; keys are encoded by append_json_string
            // like any other string.
            for (const auto& [k, e] : v.map()) {
                if (!first) out += ',';
                first = false;
                append_json_string(out, k);
                out += ':';
                if (auto err = append_json(out, e)) return err;
            }
            out += '}';
            return std::nullopt;
        }
        case Kind::time:
            out += '"';
            append_rfc3339_nano(out, v.time());
            out += '"';
            return std::nullopt;
        case Kind::complex128:
        case Kind::function:
            return "json: unsupported type: " + std::string(v.type_name());
        // Every kind not listed above is written as a JSON string of its text.
        default:
            break;
    }
    append_json_string(out, v.text());
    return std::nullopt;
}

// The search resumes after the inserted text, so a replacement that contains from, as "* /" does
// not, could not loop.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    for (std::size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size()))
        s.replace(i, from.size(), to);
    return s;
}

}  // namespace

std::string js_val_escape(std::span<const Value> args) {
    std::string json;
    std::optional<std::string> err;
    // Zero or several args go to the else branch and become one JSON string of their printed form.
    if (args.size() == 1) {
        const Value& a = args[0];
        // JS text is returned raw, before the padding step, so it never gets blanks added.
        if (a.kind() == Kind::js) return std::string(a.text());
        if (a.kind() == Kind::js_str) {
            // Appended, not concatenated: g++ -O3 warns falsely about `"\"" + std::string`.
            std::string quoted(1, '"');
            quoted.append(a.text()).push_back('"');
            return quoted;
        }
        err = append_json(json, a);
    } else {
        append_json_string(json, fmt::sprint(args));
    }
    if (err) {
        // The text goes into a comment: keep it from closing the comment or
        // the script. The leading blank keeps "x/{{.}}" from becoming "x//*".
        std::string text = replace_all(*err, "*/", "* /");
        text = replace_all(text, "</script", "\\x3C/script");
        text = replace_all(text, "<!--", "\\x3C!--");
        return " /* " + text + " */null ";
    }
    // Output is never empty here; keywords (in, typeof, ...) must not fuse
    // with identifiers or numbers on either side.
    const bool pad = is_js_ident_part(utf8::decode(json, 0).rune) ||
                     is_js_ident_part(utf8::decode_last(json).rune);
    if (!pad) return json;
    return " " + json + " ";
}

std::string js_str_escape(std::string_view s, Content k) {
    // JSStr content uses the table that leaves "\" alone; every other kind doubles it.
    return replace(s, k == Content::js_str ? str_norm_table : str_table);
}

std::string js_tmpl_lit_escape(std::string_view s) { return replace(s, tmpl_lit_table); }

std::string js_regexp_escape(std::string_view s) {
    std::string out = replace(s, regexp_table);
    // replace returns empty only for empty input, so this is exactly the empty-value case.
    if (out.empty()) return "(?:)";
    return out;
}

bool is_js_type(std::string_view mime_type) {
    // Drops parameters after ";", then lower-cases ASCII and trims white space. For example "
    // Text/JavaScript; charset=utf-8" reduces to "text/javascript". Input of only white space is
    // rejected.
    if (const auto semi = mime_type.find(';'); semi != std::string_view::npos)
        mime_type = mime_type.substr(0, semi);
    std::string t;
    for (char c : mime_type) t += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    const auto first = t.find_first_not_of(" \t\n\v\f\r");
    if (first == std::string::npos) return false;
    t = t.substr(first, t.find_last_not_of(" \t\n\v\f\r") - first + 1);
    static constexpr std::array<std::string_view, 19> types{
        "application/ecmascript",
        "application/javascript",
        "application/json",
        "application/ld+json",
        "application/x-ecmascript",
        "application/x-javascript",
        "module",
        "text/ecmascript",
        "text/javascript",
        "text/javascript1.0",
        "text/javascript1.1",
        "text/javascript1.2",
        "text/javascript1.3",
        "text/javascript1.4",
        "text/javascript1.5",
        "text/jscript",
        "text/livescript",
        "text/x-ecmascript",
        "text/x-javascript",
    };
    for (auto known : types)
        if (t == known) return true;
    return false;
}

JsCtx next_js_ctx(std::string_view s, JsCtx preceding) {
    // Trim JS white space, U+2028 and U+2029 included.
    for (;;) {
        // Text that is empty after trimming gives no evidence, so the caller's context carries
        // over.
        if (s.empty()) return preceding;
        const char b = s.back();
        if (b == '\t' || b == '\n' || b == '\v' || b == '\f' || b == '\r' || b == ' ') {
            s.remove_suffix(1);
            continue;
        }
        if (s.ends_with("\u2028") || s.ends_with("\u2029")) {
            // U+2028 and U+2029 are three bytes each in UTF-8.
            s.remove_suffix(3);
            continue;
        }
        break;
    }
    const std::size_t n = s.size();
    const char c = s[n - 1];
    switch (c) {
        case '+':
        case '-': {
            // "++" and "--" end operands; a lone "+" or "-" is an operator. "---"
            // is "-- -".
            std::size_t start = n - 1;
            while (start > 0 && s[start - 1] == c) --start;
            // The run of identical signs is counted: "x++" (2) gives div_op, "a+" (1) gives
            // regexp, and "x---" (3) gives regexp.
            return ((n - start) & 1) == 1 ? JsCtx::regexp : JsCtx::div_op;
        }
        case '.':
            // "42." is a number.
            if (n != 1 && s[n - 2] >= '0' && s[n - 2] <= '9') return JsCtx::div_op;
            return JsCtx::regexp;
        case ',':
        case '<':
        case '>':
        case '=':
        case '*':
        case '%':
        case '&':
        case '|':
        case '^':
        case '?':
        case '!':
        case '~':
        case '(':
        case '[':
        case ':':
        case ';':
        case '{':
        // "}" can precede a division ("({valueOf: ...} / 2)"), but a block before
        // a regexp is far more common in real code.
        case '}':
            return JsCtx::regexp;
        default: {
            std::size_t j = n;
            while (j > 0 && is_js_ident_part(static_cast<unsigned char>(s[j - 1]))) --j;
            static constexpr std::array<std::string_view, 14> keywords{
                "break", "case",       "continue", "delete", "do",  "else",   "finally",
                "in",    "instanceof", "return",   "throw",  "try", "typeof", "void",
            };
            const std::string_view word = s.substr(j);
            for (auto k : keywords)
                if (word == k) return JsCtx::regexp;
        }
    }
    return JsCtx::div_op;
}

}  // namespace rookery::tmpl::escape
