#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "rookery/http/connection_start.hpp"
#include "rookery/http/listen_socket.hpp"
#include "rookery/http/session.hpp"

namespace rookery::http {

// Where to listen, resolved from a "host:port" text.
struct ListenAddress {
    boost::asio::ip::tcp::endpoint endpoint;
    bool dual_stack = false;  // every interface: an IPv6 socket that takes IPv4 too
    std::string shown;        // as failures name it: ":8080", "127.0.0.1:8080", "[::1]:8080"
};

// Resolves address for network ("tcp" or "tcp4"). Returns the failure's text
// ("listen tcp: address foo: missing port in address"), or nothing on success.
std::optional<std::string> resolve_listen_address(std::string_view address,
                                                  std::string_view network, ListenAddress& out);

// Opens, binds and starts listening on a socket for where on ioc, with SO_REUSEPORT
// so that every worker can have its own. Returns the failure's text
// ("listen tcp :8080: bind: address already in use"), or nothing.
std::optional<std::string> open_acceptor(boost::asio::ip::tcp::acceptor& acceptor,
                                         const ListenAddress& where, std::string_view network);

// Opens a listening socket on address for network as open_acceptor() does, after
// check_port_free(), and hands its descriptor to the caller; shown gets its name in
// failure texts (":8080"). Returns the failure's text, or nothing.
std::optional<std::string> open_listening_socket(std::string_view address, std::string_view network,
                                                 int& fd, std::string& shown);

// Reports whether something else already listens where a group of reuse-port
// sockets is about to bind: those would otherwise share the port with it unnoticed.
std::optional<std::string> check_port_free(boost::asio::io_context& ioc, const ListenAddress& where,
                                           std::string_view network);

// Accepts connections on one worker's socket and hands each to start (plain TCP: a
// Session; TLS: a handshake first). Runs on the worker's thread. Temporary accept
// failures (out of descriptors) are reported and retried after a growing pause; any
// other ends serving through on_failure.
class Listener {
  public:
    Listener(boost::asio::ip::tcp::acceptor& acceptor, const SessionConfig& config,
             ConnectionStart start, std::string shown, std::string_view network,
             std::function<void(std::string)> on_failure);
    void start();
    // Stops accepting and lets every session know that the server drains.
    void drain(std::chrono::steady_clock::duration idle_grace);

  private:
    void do_accept();
    void on_accept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);

    boost::asio::ip::tcp::acceptor& acceptor_;
    boost::asio::steady_timer backoff_;
    const SessionConfig& config_;
    ConnectionStart start_;
    std::string shown_;
    std::string network_;
    std::function<void(std::string)> on_failure_;
    std::chrono::milliseconds delay_{0};
    // Filled in by each accept, from what the accept call itself returns.
    boost::asio::ip::tcp::endpoint peer_;
    std::shared_ptr<SessionSet> sessions_ = std::make_shared<SessionSet>();
};

// The platform's text for an error, as failures show it ("address already in use").
std::string error_text(const boost::system::error_code& ec);

}  // namespace rookery::http
