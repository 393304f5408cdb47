#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rookery::tls {

// The ALPN protocol of an ACME tls-alpn-01 validation (RFC 8737 section 6.2).
inline constexpr std::string_view acme_tls_protocol = "acme-tls/1";
inline constexpr std::string_view http11_protocol = "http/1.1";

// Reads the body of a client hello's server_name extension (RFC 6066 section 3): the
// host name, lower-cased. Nothing when the body is malformed or names no host.
// Runs before OpenSSL has checked the extension, so every length is checked here.
std::optional<std::string> parse_server_name(std::span<const unsigned char> body);

// Reads the body of a client hello's ALPN extension (RFC 7301 section 3.1): the
// protocols offered, in the client's order, as views into body. Nothing when malformed.
std::optional<std::vector<std::string_view>> parse_alpn(std::span<const unsigned char> body);

// Reads an ALPN protocol list without its outer length, as OpenSSL's protocol
// selection callback gets it.
std::optional<std::vector<std::string_view>> parse_protocol_list(
    std::span<const unsigned char> list);

}  // namespace rookery::tls
