#include "rookery/http/request_target.hpp"

namespace rookery::http {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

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
    if (method == "CONNECT") {
        out.authority = target;
        return true;
    }
    std::size_t prefix = scheme_prefix(target);
    if (prefix == 0) return false;
    std::string_view rest = target.substr(prefix);
    std::size_t end = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, end);
    // The host is what follows any user information.
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    out.authority = authority;
    split_query(end == std::string_view::npos ? std::string_view{} : rest.substr(end), out);
    return true;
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
        if (raw.size() - i < 3) return false;
        int hi = hex_value(raw[i + 1]);
        int lo = hex_value(raw[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return true;
}

}  // namespace rookery::http
