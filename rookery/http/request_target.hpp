#pragma once
#include <string>
#include <string_view>

namespace rookery::http {

// The parts of a request target (RFC 9112 section 3.2).
struct TargetParts {
    std::string_view authority;  // host of an absolute or authority form, else empty
    std::string_view raw_path;   // still percent-encoded
    std::string_view raw_query;  // after the first "?", undecoded
};

// Splits target into its parts: origin form ("/p?q"), absolute form
// ("http://h/p?q"; without a path the path is empty), authority form for CONNECT
// ("h:443"; no path) and "*". Returns false for any other text.
bool split_request_target(std::string_view method, std::string_view target, TargetParts& out);

// Reports whether text is a valid Host field value or target authority: uri-host
// [":" port] (RFC 9112 section 3.2, RFC 3986 section 3.2.2). The host is a bracketed
// IPv6 address or IPvFuture literal, or a reg-name (IPv4 addresses included) of
// unreserved characters, sub-delims and percent-escapes; the port is at most five
// digits, up to 65535, and may be empty. Blanks, control bytes and user information
// ("u@h") are refused. Empty text is valid: a client with no authority sends it so.
bool is_valid_host(std::string_view text);

// Appends the percent-decoded form of raw to out ("+" stays "+"). Returns false,
// leaving out in an unspecified state, when a "%" is not followed by two hex digits.
bool percent_decode_path(std::string_view raw, std::string& out);

}  // namespace rookery::http
