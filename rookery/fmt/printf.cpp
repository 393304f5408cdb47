/*
 * Formats value::Value arguments into strings, either from a printf-style format string or as
 * print and println lists of operands. A Printer is made for each call around the output string.
 * do_printf scans the format, sets the flag, width and precision fields for each verb, and calls
 * print_arg, which picks a fmt_* helper by the argument's kind. The helpers emit through pad or
 * write_padding, so width and the '-' and '0' flags apply the same way everywhere. Flags are
 * member state that clear_flags resets before each verb, and several helpers save, change and
 * restore zero_, sharp_ or plus_ around a nested call. Errors never throw: bad verbs, indexes,
 * widths, precisions and missing or extra arguments are written into the output as %!... markers.
 */
#include "rookery/fmt/printf.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "rookery/unicode/classes.hpp"

namespace rookery::fmt {

using value::Kind;
using value::Value;

namespace {

// Index 16 holds the 'x' or 'X' that follows '0' in hex prefixes, reached as digits[16].
constexpr std::string_view lower_digits = "0123456789abcdefx";
constexpr std::string_view upper_digits = "0123456789ABCDEFX";
// U+FFFD, the Unicode replacement character.
constexpr char32_t rune_error = 0xFFFD;
constexpr char32_t max_rune = 0x10FFFF;

// Decodes one UTF-8 sequence at s[i]; invalid bytes give rune_error of width 1.
char32_t decode_rune(std::string_view s, std::size_t i, std::size_t& width) {
    // Requires i < s.size().
    auto b = static_cast<unsigned char>(s[i]);
    width = 1;
    if (b < 0x80) return b;
    // The lead byte gives the length: 0xF0 and up gives 4, 0xE0 gives 3, 0xC0 gives 2, and a bare
    // continuation byte (0x80 to 0xBF) gives 0, which is invalid.
    std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    // A sequence cut off by the end of s is invalid with width 1, so scanning resumes at the next
    // byte.
    if (n == 0 || b > 0xF4 || i + n > s.size()) return rune_error;
    // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three and
    // 0x07 for four.
    char32_t r = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return rune_error;
        r = (r << 6) | (c & 0x3F);
    }
    // Overlong forms and surrogates are invalid.
    if ((n == 2 && r < 0x80) || (n == 3 && r < 0x800) ||
        (n == 4 && (r < 0x10000 || r > max_rune)) || (r >= 0xD800 && r <= 0xDFFF))
        return rune_error;
    // width is raised only after every check passes, so each invalid byte yields one error rune of
    // width 1.
    width = n;
    return r;
}

void append_rune(std::string& out, char32_t r) {
    // Out-of-range values and surrogates become U+FFFD, so the output is always valid UTF-8.
    if (r > max_rune || (r >= 0xD800 && r <= 0xDFFF)) r = rune_error;
    if (r < 0x80) {
        out.push_back(static_cast<char>(r));
    } else if (r < 0x800) {
        // For example, U+00E9 becomes the bytes 0xC3 0xA9.
        out.push_back(static_cast<char>(0xC0 | (r >> 6)));
        out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    } else if (r < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (r >> 12)));
        out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (r >> 18)));
        out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    }
}

// Counts runes, with each invalid byte counted as one; pad uses this count, so width is measured
// in runes.
std::size_t rune_count(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0, w = 0; i < s.size(); i += w) {
        decode_rune(s, i, w);
        ++n;
    }
    return n;
}

// Writes exactly digits lowercase hex digits, most significant first; higher bits of v are
// dropped.
void append_hex(std::string& out, std::uint32_t v, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out.push_back(lower_digits[(v >> shift) & 0xF]);
}

void append_escaped_rune(std::string& out, char32_t r, std::size_t width, char quote_char,
                         bool ascii_only, unsigned char raw_byte) {
    // An undecodable byte is shown as itself in \x form. A genuine U+FFFD in the input decodes
    // with width 3 and does not take this branch.
    if (width == 1 && r == rune_error) {
        out += "\\x";
        append_hex(out, raw_byte, 2);
        return;
    }
    // Only the quote in use is escaped, so ' stays plain inside "..." and " stays plain inside
    // '...'.
    if (r == static_cast<char32_t>(quote_char) || r == '\\') {
        out.push_back('\\');
        out.push_back(static_cast<char>(r));
        return;
    }
    // With ascii_only set (the + flag), printable non-ASCII runes also take an escape form below.
    if (ascii_only ? (r < 0x80 && unicode::is_print(r)) : unicode::is_print(r)) {
        append_rune(out, r);
        return;
    }
    switch (r) {
        case '\a':
            out += "\\a";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\v':
            out += "\\v";
            return;
        default:
            break;
    }
    if (r < ' ' || r == 0x7F) {
        out += "\\x";
        append_hex(out, static_cast<std::uint32_t>(r), 2);
    } else if (r < 0x10000) {
        out += "\\u";
        append_hex(out, static_cast<std::uint32_t>(r), 4);
    } else {
        out += "\\U";
        append_hex(out, static_cast<std::uint32_t>(r), 8);
    }
}

void append_quoted(std::string& out, std::string_view s, bool ascii_only) {
    out.push_back('"');
    for (std::size_t i = 0, w = 0; i < s.size(); i += w) {
        char32_t r = decode_rune(s, i, w);
        // The raw first byte is passed, so an invalid byte can be printed as itself.
        append_escaped_rune(out, r, w, '"', ascii_only, static_cast<unsigned char>(s[i]));
    }
    out.push_back('"');
}

void append_quoted_rune(std::string& out, char32_t r, bool ascii_only) {
    if (r > max_rune || (r >= 0xD800 && r <= 0xDFFF)) r = rune_error;
    out.push_back('\'');
    append_escaped_rune(out, r, r < 0x80 ? 1 : 2, '\'', ascii_only, 0);
    out.push_back('\'');
}

// The backquoted form is used only when the text can sit between backquotes unchanged: valid
// UTF-8, with no backquote, no U+FEFF, no control other than tab, and no DEL.
bool can_backquote(std::string_view s) {
    for (std::size_t i = 0, w = 0; i < s.size(); i += w) {
        char32_t r = decode_rune(s, i, w);
        if (w == 1 && r == rune_error) return false;
        if (r == '`' || r == 0xFEFF) return false;
        if (r < ' ' && r != '\t') return false;
        if (r == 0x7F) return false;
    }
    return true;
}

bool is_string_kind(const Value& v) { return v.is_text(); }

// One formatting run: the flags of the current verb and the output.
class Printer {
  public:
    // The Printer only appends to out, so earlier contents are kept.
    explicit Printer(std::string& out) : out_(out) {}

    void do_printf(std::string_view format, std::span<const Value> args);
    void do_print(std::span<const Value> args);
    void do_println(std::span<const Value> args);

  private:
    // Leaves width and precision absent, so the next verb starts from defaults.
    void clear_flags() {
        sharp_ = zero_ = plus_ = minus_ = space_ = false;
        sharp_v_ = plus_v_ = false;
        wid_present_ = prec_present_ = false;
        wid_ = prec_ = 0;
    }

    void print_arg(const Value& arg, char32_t verb, int depth);
    void bad_verb(const Value& arg, char32_t verb, bool top_nil);
    void write_padding(std::size_t n);
    void pad(std::string_view s);
    void pad_string(std::string_view s) { pad(s); }
    void fmt_bool(const Value& arg, bool b, char32_t verb);
    void fmt_integer(const Value& arg, std::uint64_t u, bool is_signed, char32_t verb);
    void fmt_int_base(std::uint64_t u, int base, bool is_signed, char32_t verb,
                      std::string_view digits);
    void fmt_unicode(std::uint64_t u);
    void fmt_float_verb(const Value& arg, double v, char32_t verb);
    void fmt_float(double v, char32_t verb, int prec);
    void fmt_complex(const Value& arg, std::complex<double> c, char32_t verb);
    void fmt_string(const Value& arg, std::string_view s, char32_t verb);
    void fmt_s(std::string_view s);
    void fmt_sx(std::string_view s, std::string_view digits);
    void fmt_q(std::string_view s);
    std::string_view truncate(std::string_view s) const;
    void print_sharp_v(const Value& v);
    void append_char(char32_t verb) { append_rune(out_, verb); }

    std::string& out_;
    bool sharp_ = false, zero_ = false, plus_ = false, minus_ = false, space_ = false;
    bool sharp_v_ = false, plus_v_ = false;
    bool wid_present_ = false, prec_present_ = false;
    int wid_ = 0, prec_ = 0;
};

// Zeros only with the 0 flag and no left-justification; otherwise spaces.
void Printer::write_padding(std::size_t n) { out_.append(n, zero_ && !minus_ ? '0' : ' '); }

void Printer::pad(std::string_view s) {
    // Width counts runes, not bytes: "é" (two bytes) at width 3 gets two padding characters.
    if (!wid_present_ || wid_ == 0) {
        out_ += s;
        return;
    }
    std::size_t count = rune_count(s);
    std::size_t width = static_cast<std::size_t>(wid_) > count ? wid_ - count : 0;
    if (!minus_) {
        write_padding(width);
        out_ += s;
    } else {
        out_ += s;
        write_padding(width);
    }
}

// Precision counts runes: "héllo" at precision 2 gives "hé", which is three bytes.
std::string_view Printer::truncate(std::string_view s) const {
    if (!prec_present_) return s;
    int n = prec_;
    for (std::size_t i = 0, w = 0; i < s.size(); i += w) {
        // The count is taken before decoding, so the cut falls just before the rune that would
        // exceed the precision.
        if (n-- <= 0) return s.substr(0, i);
        decode_rune(s, i, w);
    }
    return s;
}

// Writes %!verb(type=value); for a top-level nil it writes %!verb(<nil>).
void Printer::bad_verb(const Value& arg, char32_t verb, bool top_nil) {
    out_ += "%!";
    append_char(verb);
    out_.push_back('(');
    if (top_nil) {
        out_ += "<nil>";
    } else {
        out_ += arg.type_name();
        out_.push_back('=');
        print_arg(arg, 'v', 1);
    }
    out_.push_back(')');
}

void Printer::fmt_bool(const Value& arg, bool b, char32_t verb) {
    if (verb == 't' || verb == 'v')
        pad(b ? "true" : "false");
    else
        bad_verb(arg, verb, false);
}

void Printer::fmt_int_base(std::uint64_t u, int base, bool is_signed, char32_t verb,
                           std::string_view digits) {
    // Negation on the unsigned value gives the magnitude even for the most negative int64, which
    // becomes 2^63.
    bool negative = is_signed && static_cast<std::int64_t>(u) < 0;
    if (negative) u = -u;
    int prec = 0;
    if (prec_present_) {
        prec = prec_;
        // Precision 0 with value 0 prints nothing but the padding.
        if (prec == 0 && u == 0) {
            bool old_zero = zero_;
            zero_ = false;
            write_padding(static_cast<std::size_t>(wid_));
            zero_ = old_zero;
            return;
        }
    } else if (zero_ && !minus_ && wid_present_) {
        prec = wid_;
        if (negative || plus_ || space_) --prec;  // room for the sign
    }
    // Digits are collected least significant first; prefixes and sign are then added in reverse,
    // and the whole buffer is reversed at the end.
    std::string buf;
    do {
        buf.push_back(digits[u % static_cast<unsigned>(base)]);
        u /= static_cast<unsigned>(base);
    } while (u != 0);
    while (static_cast<int>(buf.size()) < prec) buf.push_back('0');
    if (sharp_) {
        switch (base) {
            case 2:
                buf += "b0";
                break;
            case 8:
                // %#o adds a leading 0 only when the number does not already start with one.
                if (buf.back() != '0') buf.push_back('0');
                break;
            case 16:
                buf.push_back(digits[16]);
                buf.push_back('0');
                break;
            default:
                break;
        }
    }
    // %O always gets the 0o prefix, with or without #.
    if (verb == 'O') buf += "o0";
    if (negative)
        buf.push_back('-');
    else if (plus_)
        buf.push_back('+');
    else if (space_)
        buf.push_back(' ');
    std::string text(buf.rbegin(), buf.rend());
    bool old_zero = zero_;
    // Zero-filling has already been done through prec, so pad must use spaces; otherwise it would
    // put zeros in front of the sign.
    zero_ = false;
    pad(text);
    zero_ = old_zero;
}

void Printer::fmt_unicode(std::uint64_t u) {
    // At least four hex digits: 0x41 gives U+0041, and %#U adds " 'A'" when the rune is printable.
    int prec = 4;
    if (prec_present_ && prec_ > 4) prec = prec_;
    std::string text = "U+";
    std::string hex;
    std::uint64_t v = u;
    do {
        hex.push_back(upper_digits[v & 0xF]);
        v >>= 4;
    } while (v != 0);
    while (static_cast<int>(hex.size()) < prec) hex.push_back('0');
    text.append(hex.rbegin(), hex.rend());
    if (sharp_ && u <= max_rune && unicode::is_print(static_cast<char32_t>(u))) {
        text += " '";
        append_rune(text, static_cast<char32_t>(u));
        text += "'";
    }
    bool old_zero = zero_;
    zero_ = false;
    pad(text);
    zero_ = old_zero;
}

void Printer::fmt_integer(const Value& arg, std::uint64_t u, bool is_signed, char32_t verb) {
    switch (verb) {
        case 'v':
            // %#v shows an unsigned integer as 0x hex, while a signed one stays decimal.
            if (sharp_v_ && !is_signed) {
                bool old_sharp = sharp_;
                sharp_ = true;
                fmt_int_base(u, 16, false, 'x', lower_digits);
                sharp_ = old_sharp;
            } else {
                fmt_int_base(u, 10, is_signed, verb, lower_digits);
            }
            return;
        case 'd':
            fmt_int_base(u, 10, is_signed, verb, lower_digits);
            return;
        case 'b':
            fmt_int_base(u, 2, is_signed, verb, lower_digits);
            return;
        case 'o':
        case 'O':
            fmt_int_base(u, 8, is_signed, verb, lower_digits);
            return;
        case 'x':
            fmt_int_base(u, 16, is_signed, verb, lower_digits);
            return;
        case 'X':
            fmt_int_base(u, 16, is_signed, verb, upper_digits);
            return;
        case 'c': {
            std::string s;
            // Values beyond U+10FFFF print as U+FFFD; surrogates are caught inside append_rune.
            append_rune(s, u > max_rune ? rune_error : static_cast<char32_t>(u));
            pad(s);
            return;
        }
        case 'q': {
            std::string s;
            // The + flag selects ASCII-only quoting.
            append_quoted_rune(s, u > max_rune ? rune_error : static_cast<char32_t>(u), plus_);
            pad(s);
            return;
        }
        case 'U':
            fmt_unicode(u);
            return;
        default:
            bad_verb(arg, verb, false);
            return;
    }
}

// Correctly rounded, as the engine rounds: the exact binary value to the
// nearest decimal of the asked precision. to_chars is the C library's printf
// without its cost.
std::string c_format(const char* spec, int prec, double v) {
    // spec has the form "%.*X", so spec[3] is the conversion letter.
    char conv = spec[3];
    if (conv == 'a' || conv == 'A') {
        // Hex floats go through snprintf, whose %a output has the 0x prefix that to_chars leaves
        // out.
        int n = std::snprintf(nullptr, 0, spec, prec, v);
        std::string s(static_cast<std::size_t>(n), '\0');
        std::snprintf(s.data(), s.size() + 1, spec, prec, v);
        return s;
    }
    std::chars_format f = conv == 'e' || conv == 'E'   ? std::chars_format::scientific
                          : conv == 'f' || conv == 'F' ? std::chars_format::fixed
                                                       : std::chars_format::general;
    // The longest fixed form: 309 integer digits, the point and the digits.
    std::size_t need = static_cast<std::size_t>(prec) + 340;
    // The stack buffer serves ordinary precisions; only a large precision needs a heap string.
    char small[512];
    std::string big;
    char* first = small;
    if (need > sizeof small) {
        big.resize(need);
        first = big.data();
    }
    auto r = std::to_chars(first, first + need, v, f, prec);
    std::string s(first, r.ptr);
    // to_chars writes a lowercase exponent, so the uppercase verbs are converted afterwards.
    if (conv == 'E' || conv == 'G')
        for (char& c : s)
            if (c == 'e') c = 'E';
    return s;
}

// Formats v the way the engine's number conversion does for verb and
// precision (-1: the shortest form that reads back).
std::string format_float(double v, char32_t verb, int prec) {
    std::string num;
    // NaN and the infinities are settled before any conversion, and positive infinity carries an
    // explicit +; fmt_float later splits the sign off again.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    char buf[64];
    switch (verb) {
        case 'e':
        case 'E':
        case 'f':
        case 'F': {
            char spec[] = {'%', '.', '*', static_cast<char>(verb), '\0'};
            return c_format(spec, prec, v);
        }
        case 'g':
        case 'G': {
            // A negative precision means the shortest form that reads back, which is left to
            // value::append_float.
            if (prec < 0) {
                value::append_float(num, v);
                if (verb == 'G')
                    for (char& c : num)
                        if (c == 'e') c = 'E';
                return num;
            }
            char spec[] = {'%', '.', '*', static_cast<char>(verb), '\0'};
            return c_format(spec, prec, v);
        }
        case 'x':
        case 'X': {
            char spec[] = {'%', '.', '*', static_cast<char>(verb == 'x' ? 'a' : 'A'), '\0'};
            if (prec < 0) {
                std::snprintf(buf, sizeof buf, verb == 'x' ? "%a" : "%A", v);
                num = buf;
            } else {
                num = c_format(spec, prec, v);
            }
            // The engine writes at least two exponent digits: 0x1p+00.
            auto p = num.find_first_of("pP");
            // "0x1p+0" has 'p' three characters from the end, so a 0 is inserted before the last
            // digit, giving "0x1p+00".
            if (p != std::string::npos && num.size() - p == 3) num.insert(p + 2, "0");
            return num;
        }
        case 'b': {
            std::uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            // %b prints the integer mantissa and binary exponent: 1.0 has exponent field 1023 and
            // mantissa 2^52, giving "4503599627370496p-52".
            bool neg = bits >> 63;
            int exp = static_cast<int>((bits >> 52) & 0x7FF);
            std::uint64_t mant = bits & ((std::uint64_t{1} << 52) - 1);
            // Subnormals use exponent 1 without the implicit leading bit.
            if (exp == 0)
                ++exp;
            else
                mant |= std::uint64_t{1} << 52;
            exp += -1023 - 52;
            if (neg) num.push_back('-');
            num += std::to_string(mant);
            num.push_back('p');
            if (exp >= 0) num.push_back('+');
            num += std::to_string(exp);
            return num;
        }
        default:
            return num;
    }
}

void Printer::fmt_float(double v, char32_t verb, int prec) {
    // An explicit precision overrides the verb's default.
    if (prec_present_) prec = prec_;
    std::string num = format_float(v, verb, prec);
    if (sharp_ && verb != 'b' && !std::isnan(v) && !std::isinf(v)) {
        // "#" keeps the decimal point, and for %g the trailing zeros.
        bool has_point = num.find('.') != std::string::npos;
        auto e = num.find_first_of(verb == 'x' || verb == 'X' ? "pP" : "eE");
        // %#g pads to the precision's count of significant digits (6 when none is given): %#g of
        // 1.0 turns the shortest "1" into "1.00000".
        if ((verb == 'g' || verb == 'G') && prec != 0) {
            int want = prec < 0 ? 6 : prec;
            std::string_view body(num.data(), e == std::string::npos ? num.size() : e);
            int digits = 0;
            bool leading = true;
            for (char c : body) {
                if (c >= '0' && c <= '9') {
                    if (c != '0') leading = false;
                    if (!leading) ++digits;
                }
            }
            // A zero value counts as one digit, so "0" becomes "0.00000".
            if (digits == 0) digits = 1;
            std::string extra;
            if (!has_point) extra.push_back('.');
            if (digits < want) extra.append(static_cast<std::size_t>(want - digits), '0');
            num.insert(e == std::string::npos ? num.size() : e, extra);
        } else if (!has_point) {
            num.insert(e == std::string::npos ? num.size() : e, ".");
        }
    }
    // The sign is split off so that zero padding can go between the sign and the digits.
    bool neg_sign = !num.empty() && num[0] == '-';
    bool has_sign = neg_sign || (!num.empty() && num[0] == '+');
    std::string body = has_sign ? num.substr(1) : num;
    char sign = neg_sign ? '-' : '+';
    // The space flag shows as a leading space only when + is absent.
    if (space_ && sign == '+' && !plus_) sign = ' ';
    // NaN and Inf are never zero-padded, and NaN shows a + or a space only when the matching flag
    // is given.
    if (std::isnan(v) || std::isinf(v)) {
        bool old_zero = zero_;
        zero_ = false;
        std::string text;
        if (std::isnan(v)) {
            if (plus_)
                text = "+NaN";
            else if (space_)
                text = " NaN";
            else
                text = "NaN";
        } else {
            text.push_back(sign);
            text += "Inf";
        }
        pad(text);
        zero_ = old_zero;
        return;
    }
    // The sign is shown when the value is negative or a + or space flag is set: %+08.2f of 3.14159
    // gives "+0003.14".
    if (plus_ || sign != '+') {
        std::string full(1, sign);
        full += body;
        if (zero_ && !minus_ && wid_present_ && static_cast<std::size_t>(wid_) > full.size()) {
            out_.push_back(sign);
            write_padding(wid_ - full.size());
            out_ += body;
            return;
        }
        pad(full);
        return;
    }
    // A positive value without sign flags goes straight to pad, which zero-fills when asked:
    // %06.2f of 3.14159 gives "003.14".
    pad(body);
}

void Printer::fmt_float_verb(const Value& arg, double v, char32_t verb) {
    switch (verb) {
        case 'v':
            // %v prints a float as %g in its shortest form.
            fmt_float(v, 'g', -1);
            return;
        case 'b':
        case 'g':
        case 'G':
        case 'x':
        case 'X':
            fmt_float(v, verb, -1);
            return;
        case 'f':
        case 'e':
        case 'E':
        case 'F':
            // %f and %e default to six digits after the point.
            fmt_float(v, verb, 6);
            return;
        default:
            bad_verb(arg, verb, false);
            return;
    }
}

void Printer::fmt_complex(const Value& arg, std::complex<double> c, char32_t verb) {
    switch (verb) {
        case 'v':
        case 'b':
        case 'g':
        case 'G':
        case 'x':
        case 'X':
        case 'f':
        case 'F':
        case 'e':
        case 'E': {
            bool old_plus = plus_;
            out_.push_back('(');
            fmt_float_verb(arg, c.real(), verb);
            // %v of 1+2i gives "(1+2i)".
            plus_ = true;  // the imaginary part always shows its sign
            fmt_float_verb(arg, c.imag(), verb);
            out_ += "i)";
            plus_ = old_plus;
            return;
        }
        default:
            bad_verb(arg, verb, false);
            return;
    }
}

void Printer::fmt_s(std::string_view s) { pad(truncate(s)); }

// A hex dump of bytes, not runes; the precision limits the number of bytes.
void Printer::fmt_sx(std::string_view s, std::string_view digits) {
    std::size_t length = s.size();
    if (prec_present_ && static_cast<std::size_t>(prec_) < length)
        length = static_cast<std::size_t>(prec_);
    // The printed width is worked out in advance for padding: "ab" under "% #x" is 4 per byte,
    // plus one separator, giving 9, the length of "0x61 0x62".
    std::size_t width = 2 * length;
    if (width > 0) {
        if (space_) {
            if (sharp_) width *= 2;
            width += length - 1;
        } else if (sharp_) {
            width += 2;
        }
    } else {
        // An empty string prints only the padding.
        if (wid_present_) write_padding(static_cast<std::size_t>(wid_));
        return;
    }
    if (wid_present_ && static_cast<std::size_t>(wid_) > width && !minus_)
        write_padding(wid_ - width);
    if (sharp_) {
        out_.push_back('0');
        out_.push_back(digits[16]);
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (space_ && i > 0) {
            out_.push_back(' ');
            if (sharp_) {
                out_.push_back('0');
                out_.push_back(digits[16]);
            }
        }
        auto c = static_cast<unsigned char>(s[i]);
        out_.push_back(digits[c >> 4]);
        out_.push_back(digits[c & 0xF]);
    }
    if (wid_present_ && static_cast<std::size_t>(wid_) > width && minus_)
        write_padding(wid_ - width);
}

void Printer::fmt_q(std::string_view s) {
    s = truncate(s);
    // %#q uses backquotes when the text allows them, and falls back to double quotes otherwise.
    if (sharp_ && can_backquote(s)) {
        std::string text = "`";
        text += s;
        text += "`";
        pad(text);
        return;
    }
    std::string text;
    append_quoted(text, s, plus_);
    pad(text);
}

void Printer::fmt_string(const Value& arg, std::string_view s, char32_t verb) {
    switch (verb) {
        case 'v':
            // %#v of a string prints it quoted.
            if (sharp_v_)
                fmt_q(s);
            else
                fmt_s(s);
            return;
        case 's':
            fmt_s(s);
            return;
        case 'x':
            fmt_sx(s, lower_digits);
            return;
        case 'X':
            fmt_sx(s, upper_digits);
            return;
        case 'q':
            fmt_q(s);
            return;
        default:
            bad_verb(arg, verb, false);
            return;
    }
}

// %#v: the values as literals of the engine's language.
void Printer::print_sharp_v(const Value& v) {
    // Lists and maps print in literal form at every depth; other kinds fall back to %v with
    // sharp_v_ still set, so nested strings come out quoted.
    switch (v.kind()) {
        case Kind::nil:
            out_ += "interface {}(nil)";
            return;
        case Kind::list: {
            out_ += "[]interface {}{";
            bool first = true;
            for (const Value& e : v.list()) {
                if (!first) out_ += ", ";
                first = false;
                print_sharp_v(e);
            }
            out_.push_back('}');
            return;
        }
        case Kind::map: {
            out_ += "map[string]interface {}{";
            bool first = true;
            // Entries appear in whatever order v.map() yields.
            for (const auto& [k, e] : v.map()) {
                if (!first) out_ += ", ";
                first = false;
                append_quoted(out_, k, false);
                out_.push_back(':');
                print_sharp_v(e);
            }
            out_.push_back('}');
            return;
        }
        default:
            print_arg(v, 'v', 1);
            return;
    }
}

void Printer::print_arg(const Value& arg, char32_t verb, int depth) {
    if (arg.is_nil()) {
        // A nil element inside a list or map prints "<nil>" under any verb, but a top-level nil is
        // accepted only by %v and %T.
        if (depth > 0) {
            // An element that holds no value prints "<nil>" whatever the verb.
            pad("<nil>");
            return;
        }
        if (verb == 'T' || verb == 'v')
            pad("<nil>");
        else
            bad_verb(arg, verb, true);
        return;
    }
    if (verb == 'T') {
        fmt_s(arg.type_name());
        return;
    }
    // %#v of a list or map switches to the literal form.
    if (sharp_v_ && (arg.kind() == Kind::list || arg.kind() == Kind::map)) {
        print_sharp_v(arg);
        return;
    }
    switch (arg.kind()) {
        case Kind::boolean:
            fmt_bool(arg, arg.as_bool(), verb);
            return;
        case Kind::int64:
            fmt_integer(arg, static_cast<std::uint64_t>(arg.as_int()), true, verb);
            return;
        case Kind::uint64:
            fmt_integer(arg, arg.as_uint(), false, verb);
            return;
        case Kind::float64:
            fmt_float_verb(arg, arg.as_double(), verb);
            return;
        case Kind::complex128:
            fmt_complex(arg, arg.as_complex(), verb);
            return;
        case Kind::list: {
            out_.push_back('[');
            bool first = true;
            for (const Value& e : arg.list()) {
                if (!first) out_.push_back(' ');
                first = false;
                // Each element gets the same verb, with width applied to each one separately: %3d
                // of [1 2] gives "[  1   2]".
                print_arg(e, verb, depth + 1);
            }
            out_.push_back(']');
            return;
        }
        case Kind::map: {
            out_ += "map[";
            bool first = true;
            for (const auto& [k, e] : arg.map()) {
                if (!first) out_.push_back(' ');
                first = false;
                // Keys are formatted as strings under the same verb as the values.
                fmt_string(Value(k), k, verb);
                out_.push_back(':');
                print_arg(e, verb, depth + 1);
            }
            out_.push_back(']');
            return;
        }
        // A time value takes only the string verbs, applied to its to_string() text.
        case Kind::time:
            switch (verb) {
                case 'v':
                case 's':
                case 'x':
                case 'X':
                case 'q':
                    fmt_string(arg, arg.to_string(), verb);
                    return;
                default:
                    bad_verb(arg, verb, false);
                    return;
            }
        case Kind::function:
            if (verb == 'v')
                pad("<func>");
            else
                bad_verb(arg, verb, false);
            return;
        default:
            // Every remaining kind is formatted as text through text().
            fmt_string(arg, arg.text(), verb);
            return;
    }
}

// Parses a decimal number at s[i..end); at most seven digits are taken as a
// number, as the engine refuses widths beyond a million.
bool parse_num(std::string_view s, std::size_t& i, std::size_t end, int& num) {
    num = 0;
    bool isnum = false;
    // An empty range yields no number.
    if (i >= end) return false;
    for (; i < end && s[i] >= '0' && s[i] <= '9'; ++i) {
        // Once num passes a million and another digit follows, the rest of the range is dropped: i
        // moves to end and false is returned. Up to seven digits are therefore accepted.
        if (num > 1000000 || num < -1000000) {
            i = end;
            num = 0;
            return false;
        }
        num = num * 10 + (s[i] - '0');
        isnum = true;
    }
    return isnum;
}

// Consumes the argument even when it is not an integer. Only int64 or uint64 values within int
// range, and then within ±1000000, are accepted.
bool int_from_arg(std::span<const Value> args, std::size_t& arg_num, int& num) {
    bool is_int = false;
    num = 0;
    if (arg_num < args.size()) {
        const Value& a = args[arg_num];
        if (a.kind() == Kind::int64) {
            std::int64_t n = a.as_int();
            if (n >= INT32_MIN && n <= INT32_MAX) {
                num = static_cast<int>(n);
                is_int = true;
            }
        } else if (a.kind() == Kind::uint64) {
            std::uint64_t n = a.as_uint();
            if (n <= INT32_MAX) {
                num = static_cast<int>(n);
                is_int = true;
            }
        }
        ++arg_num;
        if (num > 1000000 || num < -1000000) {
            num = 0;
            is_int = false;
        }
    }
    return is_int;
}

// arg_num is the next argument to use. reordered records that an index was seen, which turns off
// the EXTRA report. good_arg_num is reset for each verb.
void Printer::do_printf(std::string_view format, std::span<const Value> args) {
    const std::size_t end = format.size();
    std::size_t arg_num = 0;
    bool after_index = false;
    bool reordered = false;
    bool good_arg_num = true;

    // An argument index "[n]" at format[i]; moves arg_num on success.
    auto arg_number = [&](std::size_t& i) -> bool {
        if (i >= end || format[i] != '[') return false;
        reordered = true;
        std::string_view rest = format.substr(i);
        // Fewer than three characters cannot hold "[n]".
        if (rest.size() < 3) {
            i += 1;
            good_arg_num = false;
            return false;
        }
        for (std::size_t k = 1; k < rest.size(); ++k) {
            if (rest[k] == ']') {
                std::size_t j = 1;
                int width = 0;
                bool ok = parse_num(rest, j, k, width);
                // An empty or non-numeric index is bad; scanning resumes after the ']'.
                if (!ok || j != k) {
                    i += k + 1;
                    good_arg_num = false;
                    return false;
                }
                // Indexes are 1-based: "[1]" selects args[0].
                int index = width - 1;
                i += k + 1;
                if (index >= 0 && static_cast<std::size_t>(index) < args.size()) {
                    arg_num = static_cast<std::size_t>(index);
                    return true;
                }
                // An index out of range still counts as given (true) but marks the verb bad, so it
                // prints %!verb(BADINDEX).
                good_arg_num = false;
                return true;
            }
        }
        // With no closing ']', only the '[' is skipped.
        i += 1;
        good_arg_num = false;
        return false;
    };

    for (std::size_t i = 0; i < end;) {
        good_arg_num = true;
        std::size_t lasti = i;
        while (i < end && format[i] != '%') ++i;
        // Literal text between verbs is copied unchanged.
        if (i > lasti) out_.append(format, lasti, i - lasti);
        if (i >= end) break;
        ++i;  // skip '%'
        clear_flags();
        bool simple_done = false;
        // Fast path: flags followed by a lowercase ASCII verb with an argument left are printed at
        // once, with no width, precision or index parsing.
        for (; i < end; ++i) {
            char c = format[i];
            if (c == '#') {
                sharp_ = true;
            } else if (c == '0') {
                // A '0' after '-' is ignored, because zero padding goes only on the left.
                zero_ = !minus_;  // zero padding only to the left
            } else if (c == '+') {
                plus_ = true;
            } else if (c == '-') {
                minus_ = true;
                zero_ = false;
            } else if (c == ' ') {
                space_ = true;
            } else {
                // Anything else, such as an uppercase verb, a digit, '[', '*', '.' or '%', leaves
                // the fast path for the full parse below.
                if (c >= 'a' && c <= 'z' && arg_num < args.size()) {
                    // %v moves # and + into sharp_v_ and plus_v_, so they select the %#v and %+v
                    // forms instead of acting as alternate form and ASCII-only quoting.
                    if (c == 'v') {
                        sharp_v_ = sharp_;
                        sharp_ = false;
                        plus_v_ = plus_;
                        plus_ = false;
                    }
                    print_arg(args[arg_num], static_cast<char32_t>(c), 0);
                    ++arg_num;
                    ++i;
                    simple_done = true;
                }
                break;
            }
        }
        if (simple_done) continue;

        // An index may come before a '*' width, as in "%[2]*d".
        after_index = arg_number(i);

        if (i < end && format[i] == '*') {
            ++i;
            // '*' takes the width from an argument; a negative width means left-justify.
            wid_present_ = int_from_arg(args, arg_num, wid_);
            if (!wid_present_) out_ += "%!(BADWIDTH)";
            if (wid_ < 0) {
                wid_ = -wid_;
                minus_ = true;
                zero_ = false;
            }
            after_index = false;
        } else {
            wid_present_ = parse_num(format, i, end, wid_);
            // An index followed by a literal width, as in "%[1]5d", is bad, because an index must
            // come right before '*' or the verb.
            if (after_index && wid_present_) good_arg_num = false;
        }

        // A '.' is taken as precision only when a character follows it.
        if (i + 1 < end && format[i] == '.') {
            ++i;
            if (after_index) good_arg_num = false;
            after_index = arg_number(i);
            if (i < end && format[i] == '*') {
                ++i;
                prec_present_ = int_from_arg(args, arg_num, prec_);
                if (prec_ < 0) {
                    prec_ = 0;
                    prec_present_ = false;
                }
                if (!prec_present_) out_ += "%!(BADPREC)";
                after_index = false;
            } else {
                prec_present_ = parse_num(format, i, end, prec_);
                // A '.' with no digits means precision 0, so "%.s" prints nothing.
                if (!prec_present_) {
                    prec_ = 0;
                    prec_present_ = true;
                }
            }
        }

        // An index right before the verb, as in "%[2]d".
        if (!after_index) after_index = arg_number(i);

        // A format that ends after '%' and its flags has no verb.
        if (i >= end) {
            out_ += "%!(NOVERB)";
            break;
        }

        std::size_t size = 1;
        // The verb is decoded as UTF-8, so a multibyte verb is echoed whole in the error markers.
        char32_t verb = decode_rune(format, i, size);
        i += size;

        // "%%" prints one '%' and uses no argument.
        if (verb == '%') {
            out_.push_back('%');
        } else if (!good_arg_num) {
            out_ += "%!";
            append_char(verb);
            out_ += "(BADINDEX)";
        } else if (arg_num >= args.size()) {
            out_ += "%!";
            append_char(verb);
            out_ += "(MISSING)";
        } else {
            if (verb == 'v') {
                sharp_v_ = sharp_;
                sharp_ = false;
                plus_v_ = plus_;
                plus_ = false;
            }
            print_arg(args[arg_num], verb, 0);
            ++arg_num;
        }
    }

    // Unused arguments are reported as %!(EXTRA type=value, ...) only when no explicit index
    // appeared.
    if (!reordered && arg_num < args.size()) {
        clear_flags();
        out_ += "%!(EXTRA ";
        for (std::size_t k = arg_num; k < args.size(); ++k) {
            if (k > arg_num) out_ += ", ";
            if (args[k].is_nil()) {
                out_ += "<nil>";
            } else {
                out_ += args[k].type_name();
                out_.push_back('=');
                print_arg(args[k], 'v', 0);
            }
        }
        out_.push_back(')');
    }
}

void Printer::do_print(std::span<const Value> args) {
    // print puts a space between two operands only when neither of them is text.
    bool prev_string = false;
    for (std::size_t n = 0; n < args.size(); ++n) {
        bool is_string = is_string_kind(args[n]);
        if (n > 0 && !is_string && !prev_string) out_.push_back(' ');
        clear_flags();
        print_arg(args[n], 'v', 0);
        prev_string = is_string;
    }
}

void Printer::do_println(std::span<const Value> args) {
    for (std::size_t n = 0; n < args.size(); ++n) {
        // println always separates operands with spaces and ends with a newline.
        if (n > 0) out_.push_back(' ');
        clear_flags();
        print_arg(args[n], 'v', 0);
    }
    out_.push_back('\n');
}

}  // namespace

// Appends to out, keeping its earlier contents.
void append_sprintf(std::string& out, std::string_view format, std::span<const Value> args) {
    Printer(out).do_printf(format, args);
}

std::string sprintf(std::string_view format, std::span<const Value> args) {
    std::string out;
    append_sprintf(out, format, args);
    return out;
}

void append_sprint(std::string& out, std::span<const Value> args) { Printer(out).do_print(args); }

std::string sprint(std::span<const Value> args) {
    std::string out;
    append_sprint(out, args);
    return out;
}

void append_sprintln(std::string& out, std::span<const Value> args) {
    Printer(out).do_println(args);
}

std::string sprintln(std::span<const Value> args) {
    std::string out;
    append_sprintln(out, args);
    return out;
}

// Always produces a double-quoted string; ascii_only also escapes printable non-ASCII runes.
std::string quote(std::string_view s, bool ascii_only) {
    std::string out;
    append_quoted(out, s, ascii_only);
    return out;
}

}  // namespace rookery::fmt
