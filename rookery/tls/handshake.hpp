#pragma once
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "rookery/http/session.hpp"
#include "rookery/tls/tls_stream.hpp"

namespace rookery::tls {

// The TLS handshake of one accepted connection, on its worker's thread; then the
// connection becomes a TlsSession, or, for an ACME validation, is closed. A handshake
// that fails (garbage, a refused version or cipher, no or a foreign client certificate,
// a name without a certificate) is reported to the error log as
// "http: TLS handshake error from <addr>: <reason>" and the connection is closed; one
// that takes longer than limit is cut the same way. Nothing of it blocks the worker.
class Handshake : public std::enable_shared_from_this<Handshake> {
  public:
    // sessions: the worker's set that the session joins once the handshake is done.
    // peer: the client's address as the accept gave it.
    Handshake(boost::asio::ip::tcp::socket socket, const boost::asio::ip::tcp::endpoint& peer,
              boost::asio::ssl::context& context, const http::SessionConfig& config,
              std::shared_ptr<http::SessionSet> sessions,
              std::chrono::steady_clock::duration limit);
    void start();

  private:
    using error_code = boost::system::error_code;

    void on_handshake(error_code ec);
    void on_timer(error_code ec);
    void close();

    TlsStream stream_;
    boost::asio::steady_timer timer_;
    const http::SessionConfig& config_;
    std::shared_ptr<http::SessionSet> sessions_;
    std::chrono::steady_clock::duration limit_;
    std::string remote_addr_;
    bool done_ = false;
    bool timed_out_ = false;
};

// How long a handshake may take: the server's read time-out, else its write time-out,
// else a fixed bound, since a handshake is what a client that never sends a request
// holds a connection with.
std::chrono::steady_clock::duration handshake_limit(const http::SessionConfig& config);

}  // namespace rookery::tls
