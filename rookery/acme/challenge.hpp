#pragma once
#include <openssl/evp.h>

#include <string>
#include <string_view>

#include "rookery/tls/certificate.hpp"

namespace rookery::acme {

// The key authorization of a challenge token: the token, ".", and the account key's
// JWK thumbprint (RFC 8555 section 8.1). http-01 serves it as it stands; tls-alpn-01
// puts its SHA-256 into the challenge certificate.
std::string key_authorization(std::string_view token, const EVP_PKEY* account_key);

// The tls-alpn-01 challenge certificate for host (RFC 8737 section 3): self-signed on a
// fresh P-256 key, host as its only subject alternative name, and the critical
// acmeIdentifier extension (1.3.6.1.5.5.7.1.31) holding the SHA-256 of the key
// authorization as a DER OCTET STRING. Throws AcmeError.
tls::Certificate tls_alpn_certificate(std::string_view host, std::string_view key_authorization);

// Reports whether text is a token as ACME servers hand them out: base64url characters
// only (RFC 8555 section 8.1), so that it is safe in a URL path and a log line.
bool is_token(std::string_view text);

}  // namespace rookery::acme
