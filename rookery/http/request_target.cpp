/*
 * Splits a request target into authority, raw path and raw query by its form, checks hosts and
 * ports against the URI grammar, and percent-decodes paths. split_request_target() picks the form
 * from the target's first byte and the method; the parts it fills are views into target, so target
 * must outlive them. is_valid_host() takes either a bracketed IP literal or a reg-name, each with
 * an optional port.
 */
#include "rookery/http/request_target.hpp"

#include <boost/asio/ip/address_v6.hpp>
#include <string>

namespace rookery::http {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_unreserved(char c) {
    return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool is_sub_delim(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// reg-name = *( unreserved / pct-encoded / sub-delims )
bool is_reg_name(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%') {
            // An escape needs two hex digits after the "%": for "ab%4" at i = 2 only two bytes
            // remain, so it fails.
            if (s.size() - i < 3 || hex_value(s[i + 1]) < 0 || hex_value(s[i + 2]) < 0)
                return false;
            i += 2;
        } else if (!is_unreserved(c) && !is_sub_delim(c)) {
            return false;
        }
    }
    return true;
}

// The text between "[" and "]": an IPv6 address, or "v" 1*HEXDIG "." 1*( unreserved /
// sub-delims / ":" ) (RFC 3986 section 3.2.2).
bool is_ip_literal(std::string_view s) {
    if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) {
        std::size_t dot = s.find('.');
        // dot < 2 demands at least one hex digit after the "v", and a dot at the end leaves the
        // required tail empty: "v1.x" passes, "v.x" and "v1." fail.
        if (dot == std::string_view::npos || dot < 2 || dot + 1 == s.size()) return false;
        for (std::size_t i = 1; i < dot; ++i)
            if (hex_value(s[i]) < 0) return false;
        for (char c : s.substr(dot + 1))
            if (!is_unreserved(c) && !is_sub_delim(c) && c != ':') return false;
        return true;
    }
    // Hex digits, colons and dots only: the parser below would take a "%" as the
    // start of a zone, which a URI writes escaped and this server has no use for.
    for (char c : s)
        if (hex_value(c) < 0 && c != ':' && c != '.') return false;
    boost::system::error_code ec;
    boost::asio::ip::make_address_v6(std::string(s), ec);
    return !ec;
}

bool is_port(std::string_view s) {
    // Six or more digits can never be at most 65535, and the cap also keeps v from overflowing. An
    // empty port skips the loop and passes, as the grammar allows "host:".
    if (s.size() > 5) return false;
    unsigned v = 0;
    for (char c : s) {
        if (!is_digit(c)) return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return v <= 65535;
}

// The length of "scheme://" at the start of target, or 0 (RFC 3986 section 3.1).
std::size_t scheme_prefix(std::string_view target) {
    if (target.empty() || !is_alpha(target[0])) return 0;
    std::size_t i = 1;
    while (i < target.size() && (is_alpha(target[i]) || (target[i] >= '0' && target[i] <= '9') ||
                                 target[i] == '+' || target[i] == '-' || target[i] == '.'))
        ++i;
    if (target.substr(i, 3) != "://") return 0;
    return i + 3;
}

void split_query(std::string_view rest, TargetParts& out) {
    std::size_t q = rest.find('?');
    if (q == std::string_view::npos) {
        out.raw_path = rest;
        out.raw_query = {};
    } else {
        out.raw_path = rest.substr(0, q);
        out.raw_query = rest.substr(q + 1);
    }
}

}  // namespace

bool split_request_target(std::string_view method, std::string_view target, TargetParts& out) {
    // Resets every part so nothing from an earlier call survives a return.
    out = {};
    if (target.empty()) return false;
    if (target == "*") {
        out.raw_path = target;
        return true;
    }
    if (target[0] == '/') {
        split_query(target, out);
        return true;
    }
    // Authority-form: the whole target is the authority, with no path. A CONNECT whose target
    // starts with "/" was already taken as origin-form above.
    if (method == "CONNECT") {
        out.authority = target;
        return true;
    }
    std::size_t prefix = scheme_prefix(target);
    if (prefix == 0) return false;
    std::string_view rest = target.substr(prefix);
    // The authority ends at the first "/" or "?", or runs to the end when neither is present.
    std::size_t end = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, end);
    // The host is what follows any user information.
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    out.authority = authority;
    split_query(end == std::string_view::npos ? std::string_view{} : rest.substr(end), out);
    return true;
}

bool is_valid_host(std::string_view text) {
    std::string_view host = text;
    std::string_view port;
    bool has_port = false;
    if (!text.empty() && text[0] == '[') {
        std::size_t close = text.find(']');
        if (close == std::string_view::npos) return false;
        host = text.substr(1, close - 1);
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            has_port = true;
            port = rest.substr(1);
        }
        if (!is_ip_literal(host)) return false;
    } else {
        // The last colon separates the port. A reg-name holds no colon, so "a:b:80" leaves host
        // "a:b", which fails. An empty host passes, since a reg-name may be empty.
        if (std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
            host = text.substr(0, colon);
            port = text.substr(colon + 1);
            has_port = true;
        }
        if (!is_reg_name(host)) return false;
    }
    return !has_port || is_port(port);
}

bool percent_decode_path(std::string_view raw, std::string& out) {
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Most paths hold no escape: copy each run up to the next "%" at once.
        std::size_t pct = raw.find('%', i);
        if (pct == std::string_view::npos) {
            out.append(raw.substr(i));
            return true;
        }
        out.append(raw.substr(i, pct - i));
        i = pct;
        // On failure, out keeps the text appended before the bad escape.
        if (raw.size() - i < 3) return false;
        int hi = hex_value(raw[i + 1]);
        int lo = hex_value(raw[i + 2]);
        if (hi < 0 || lo < 0) return false;
        // "%41" gives hi 4 and lo 1, so 65, "A". An escaped "/" or a NUL byte is decoded like any
        // other byte.
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Together with the loop's ++i, this moves past all three bytes of the escape.
        i += 2;
    }
    return true;
}

}  // namespace rookery::http
