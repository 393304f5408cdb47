#pragma once
#include <openssl/evp.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "rookery/acme/account_key.hpp"
#include "rookery/tls/certificate.hpp"

namespace rookery::acme {

// The whole content of a file. Throws AcmeError naming the file.
std::string read_file(const std::string& path);

// Replaces the file at path with content, readable and writable by the owner alone
// (0600 whatever the umask), through a temporary file and a rename, so that a reader
// never sees half a key and a crash leaves the old file. Throws AcmeError.
void write_private_file(const std::string& path, std::string_view content);

// A private key in PEM (PKCS #8), and back; the reader returns null for anything else.
std::string private_key_pem(const EVP_PKEY* key);
Key pem_private_key(std::string_view pem);

// A certificate record from PEM text holding a private key and a chain (the leaf first),
// or nothing when a part is missing or the key does not belong to the leaf.
std::optional<tls::Certificate> parse_certificate(std::string_view key_pem,
                                                  std::string_view chain_pem);

// The PEM text of a record: the key, then the leaf, then the chain. A cache file holds it.
std::string certificate_pem(const tls::Certificate& cert);

// The validity period of a certificate.
struct Validity {
    std::chrono::system_clock::time_point not_before, not_after;
};
Validity validity(const X509* cert);

// Reports whether the certificate names host (its subject alternative names).
bool names_host(const X509* cert, std::string_view host);

// A certificate signing request (DER) for one host name, signed with key.
std::string make_csr(std::string_view host, const EVP_PKEY* key);

}  // namespace rookery::acme
