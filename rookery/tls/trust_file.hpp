#pragma once
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rookery::tls {

// The authorities a server trusts for client certificates.
struct ClientTrust {
    std::vector<std::shared_ptr<X509>> authorities;
};

// Reads every PEM certificate of path. Nothing when the file cannot be read or holds
// no certificate at all: trusting no one would refuse every client.
std::optional<ClientTrust> load_trust_file(const std::string& path);

}  // namespace rookery::tls
