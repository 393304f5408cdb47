#include "rookery/tls/handshake.hpp"

#include "rookery/http/listener.hpp"
#include "rookery/tls/server_context.hpp"

namespace rookery::tls {

namespace asio = boost::asio;

namespace {

// Ample for a full handshake over a slow link; short enough that clients which stall
// cannot pile up connections.
constexpr auto fallback_limit = std::chrono::seconds(10);
constexpr auto acme_linger = std::chrono::milliseconds(500);

std::string reason(const boost::system::error_code& ec) {
    if (ec == asio::error::eof) return "EOF";
    if (ec.category() == asio::error::get_ssl_category()) {
        // OpenSSL's own words, without the library's name in brackets.
        std::string text = ec.message();
        if (auto bracket = text.find(" ("); bracket != std::string::npos) text.resize(bracket);
        return text;
    }
    return http::error_text(ec);
}

}  // namespace

std::chrono::steady_clock::duration handshake_limit(const http::SessionConfig& config) {
    if (config.read_timeout.count() > 0) return config.read_timeout;
    if (config.write_timeout.count() > 0) return config.write_timeout;
    return fallback_limit;
}

Handshake::Handshake(asio::ip::tcp::socket socket, const asio::ip::tcp::endpoint& peer,
                     asio::ssl::context& context, const http::SessionConfig& config,
                     std::shared_ptr<http::SessionSet> sessions,
                     std::chrono::steady_clock::duration limit)
    : stream_(std::move(socket), context.native_handle()),
      timer_(stream_.get_executor()),
      config_(config),
      sessions_(std::move(sessions)),
      limit_(limit),
      remote_addr_(http::format_remote_addr(peer)) {}

void Handshake::start() {
    timer_.expires_after(limit_);
    timer_.async_wait([self = shared_from_this()](error_code ec) { self->on_timer(ec); });
    stream_.async_handshake([self = shared_from_this()](error_code ec) { self->on_handshake(ec); });
}

void Handshake::on_handshake(error_code ec) {
    if (ec) {
        done_ = true;
        timer_.cancel();
        config_.error_log("http: TLS handshake error from " + remote_addr_ + ": " +
                          (timed_out_ ? std::string("handshake timed out") : reason(ec)));
        return close();
    }
    if (is_acme_validation(stream_.native_handle())) {
        // The validation has seen the certificate; the connection carries nothing else.
        timer_.expires_after(acme_linger);  // aborts the handshake's wait
        timer_.async_wait([self = shared_from_this()](error_code ec) { self->on_timer(ec); });
        stream_.async_shutdown([self = shared_from_this()](error_code) {
            self->done_ = true;
            self->timer_.cancel();
            self->close();
        });
        return;
    }
    done_ = true;
    timer_.cancel();
    std::make_shared<TlsSession>(std::move(stream_), config_, std::move(sessions_))
        ->start(std::move(remote_addr_));
}

void Handshake::on_timer(error_code ec) {
    // The stream may have moved on to its session already.
    if (ec == asio::error::operation_aborted || done_) return;
    timed_out_ = true;
    close();
}

void Handshake::close() {
    error_code ignored;
    stream_.next_layer().close(ignored);  // ends the pending operation; nothing to report
}

}  // namespace rookery::tls
