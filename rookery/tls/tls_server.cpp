/*
 * Starts an HTTPS server by building one TLS context from the given options, then handing
 * http::listen_and_serve a callback that wraps each accepted socket in a Handshake and starts it.
 * If the context cannot be built, the call ends at once and returns the exception's text after
 * "tls: ".
 */
#include "rookery/tls/tls_server.hpp"

#include <memory>
#include <new>
#include <stdexcept>

#include "rookery/http/connection_start.hpp"
#include "rookery/tls/handshake.hpp"

namespace rookery::tls {

std::string listen_and_serve_tls(const http::ServerOptions& options, http::Handler handler,
                                 ServerTlsOptions tls) {
    // The context sits in a unique_ptr so that a failed construction is caught before any
    // listening starts. The callback captures it by reference.
    std::unique_ptr<ServerContext> context;
    try {
        context = std::make_unique<ServerContext>(std::move(tls));
    } catch (const std::exception& e) {
        return std::string("tls: ") + e.what();
    }
    http::ServerOptions with_port = options;
    // Only an empty address gets the default; an address that is set is kept as given.
    if (with_port.address.empty()) with_port.address = ":443";
    // The context outlives every connection: the workers are gone when the call returns.
    return http::listen_and_serve(
        with_port, std::move(handler),
        [&context](boost::asio::ip::tcp::socket socket, const boost::asio::ip::tcp::endpoint& peer,
                   const http::SessionConfig& config,
                   const std::shared_ptr<http::SessionSet>& sessions) {
            std::shared_ptr<Handshake> handshake;
            try {
                // handshake_limit(config) bounds the handshake's time. A bad_alloc here drops only
                // this connection.
                handshake = std::make_shared<Handshake>(std::move(socket), peer, context->context(),
                                                        config, sessions, handshake_limit(config));
            } catch (const std::bad_alloc&) {
                // Out of memory for one more connection: it is closed, the others go on.
                config.error_log("http: TLS handshake error from " +
                                 http::format_remote_addr(peer) + ": out of memory");
                return;
            }
            handshake->start();
        });
}

}  // namespace rookery::tls
