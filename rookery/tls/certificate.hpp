#pragma once
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string_view>
#include <vector>

namespace rookery::tls {

// One server certificate as a handshake sends it: the leaf, the intermediates after it
// (leaf excluded, in the order they are sent) and the leaf's private key. Immutable once
// made, so any number of handshakes on any threads may share one.
struct Certificate {
    std::shared_ptr<X509> leaf;
    std::vector<std::shared_ptr<X509>> chain;
    std::shared_ptr<EVP_PKEY> key;
};

// Chooses the certificate for a handshake from what the client hello names. The HTTPS
// listener asks once per handshake, before it answers the hello:
//   server_name    the SNI host name, lower-cased; empty when the client sent none;
//   acme_tls_alpn  true when the client offers the ALPN protocol "acme-tls/1" (an ACME
//                  tls-alpn-01 validation, RFC 8737): the answer is then the challenge
//                  certificate, and the listener closes the connection after the handshake.
// A null answer refuses the handshake. Called from every worker thread at once.
class CertificateSource {
  public:
    virtual ~CertificateSource() = default;
    virtual std::shared_ptr<const Certificate> choose(std::string_view server_name,
                                                      bool acme_tls_alpn) = 0;
};

}  // namespace rookery::tls
