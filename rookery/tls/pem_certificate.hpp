#pragma once
#include <memory>
#include <stdexcept>
#include <string>

#include "rookery/tls/certificate.hpp"

namespace rookery::tls {

// A certificate or key that cannot be used; what() names the file and the reason,
// for example "open server.pem: no such file or directory".
class CertificateError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads a server certificate from PEM files: certificate_file holds the leaf first and
// the intermediates after it (every one is sent), key_file the leaf's private key.
// Throws CertificateError when a file cannot be read, holds no certificate or key, or
// the key does not belong to the leaf.
std::shared_ptr<const Certificate> load_certificate_files(const std::string& certificate_file,
                                                          const std::string& key_file);

// The source of a server with one certificate from its files: that certificate for
// every host name, since a client that names another host decides itself whether to
// go on. Refuses ACME validation handshakes: it has no challenge certificate.
class FixedCertificateSource final : public CertificateSource {
  public:
    explicit FixedCertificateSource(std::shared_ptr<const Certificate> certificate)
        : certificate_(std::move(certificate)) {}
    std::shared_ptr<const Certificate> choose(std::string_view server_name,
                                              bool acme_tls_alpn) override;

  private:
    std::shared_ptr<const Certificate> certificate_;
};

}  // namespace rookery::tls
