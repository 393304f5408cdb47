#pragma once
#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <optional>

#include "rookery/tls/certificate.hpp"
#include "rookery/tls/ticket_keys.hpp"
#include "rookery/tls/trust_file.hpp"

namespace rookery::tls {

struct ServerTlsOptions {
    // Asked once per handshake for the certificate to send; never null.
    std::shared_ptr<CertificateSource> certificates;
    // Set: every client must present a certificate that verifies against these
    // authorities (mutual TLS); one without, or from another authority, is refused in
    // the handshake.
    std::optional<ClientTrust> client_trust;
};

// The TLS side of an HTTPS server, shared by all its connections on every worker:
// TLS 1.2 and 1.3 only, TLS 1.2 with ECDHE key exchange and AEAD ciphers only; ALPN
// "http/1.1" (or "acme-tls/1" for an ACME validation); the certificate chosen per
// handshake from the client hello's SNI and ALPN; resumption by session tickets whose
// keys rotate (no server-side session cache). Throws std::runtime_error naming the
// setting OpenSSL refused.
class ServerContext {
  public:
    explicit ServerContext(ServerTlsOptions options);
    ServerContext(const ServerContext&) = delete;
    ServerContext& operator=(const ServerContext&) = delete;

    boost::asio::ssl::context& context() { return context_; }

  private:
    static int on_client_hello(SSL* ssl, int* alert, void* arg);

    ServerTlsOptions options_;
    TicketKeys tickets_;
    boost::asio::ssl::context context_;
};

// Reports whether the handshake on ssl chose the ACME validation protocol: such a
// connection carries no HTTP and is closed once the handshake is done (RFC 8737).
bool is_acme_validation(SSL* ssl);

}  // namespace rookery::tls
