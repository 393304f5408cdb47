#pragma once
#include <openssl/evp.h>

#include <string>
#include <string_view>

namespace rookery::acme {

// The body of an ACME POST: a JWS in flattened JSON form (RFC 8555 section 6.2), ES256,
// with the nonce and the URL in the protected header. The key is named by kid (the
// account URL) or, when kid is empty (new account), given whole as a jwk. An empty
// payload is a POST-as-GET.
std::string jws(const EVP_PKEY* key, std::string_view kid, std::string_view nonce,
                std::string_view url, std::string_view payload);

}  // namespace rookery::acme
