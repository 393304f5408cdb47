#pragma once
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

namespace rookery::acme {

// An ECDSA P-256 key: the ACME account's, a certificate's, a challenge certificate's.
using Key = std::shared_ptr<EVP_PKEY>;

// Makes a fresh P-256 key. Throws AcmeError when the library cannot.
Key new_p256_key();

// The account key kept in the file at path: read when the file exists, else made and
// written there readable by the owner alone. A file that is not a P-256 private key is
// an error, never replaced: the account it belongs to would be lost. Throws AcmeError.
Key load_or_create_account_key(const std::string& path);

// The key's public half as a JWK (RFC 7517) in the member order of RFC 7638, so that
// the same text serves in a JWS header and for the thumbprint:
// {"crv":"P-256","kty":"EC","x":"...","y":"..."}.
std::string jwk(const EVP_PKEY* key);

// The base64url SHA-256 thumbprint of jwk(key) (RFC 7638), which key authorizations end in.
std::string jwk_thumbprint(const EVP_PKEY* key);

// An ES256 signature of data: r and s as 32 big-endian bytes each (RFC 7518 section
// 3.4), not the DER form the library returns. Throws AcmeError.
std::string sign_es256(const EVP_PKEY* key, std::string_view data);

}  // namespace rookery::acme
