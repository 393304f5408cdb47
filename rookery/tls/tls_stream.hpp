#pragma once
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "rookery/http/session.hpp"

namespace rookery::tls {

// A TLS stream over a TCP socket. Beast's wrapper gathers the pieces of one answer
// into one TLS record instead of one record per piece.
using TlsStream = boost::beast::ssl_stream<boost::asio::ip::tcp::socket>;

}  // namespace rookery::tls

namespace rookery::http {

template <>
struct Transport<tls::TlsStream> {
    static constexpr bool is_tls = true;
    // OpenSSL and the stream may hold input already taken from the socket, which a
    // wait on the socket would not see: a TLS connection keeps its read buffer.
    static constexpr bool waits_without_buffer = false;
    static boost::asio::ip::tcp::socket& socket(tls::TlsStream& s) { return s.next_layer(); }

    // Sends close_notify, so that the client can tell the end of the answer from a cut,
    // and waits for the client's (the caller's linger timer bounds the wait). Once it
    // came the client sends nothing more: the socket is closed at once, and the
    // caller's drain ends on it without another read.
    template <class Handler>
    static void async_end_send(tls::TlsStream& s, Handler&& handler) {
        s.async_shutdown(
            [&s, h = std::forward<Handler>(handler)](boost::system::error_code ec) mutable {
                if (!ec) {
                    boost::system::error_code ignored;
                    s.next_layer().close(ignored);  // nothing to report on a closing connection
                }
                h(ec);
            });
    }
};

extern template class Session<tls::TlsStream>;

}  // namespace rookery::http

namespace rookery::tls {

// The HTTP session over TLS: the very code of plain HTTP, over a TlsStream whose
// handshake is done.
using TlsSession = http::Session<TlsStream>;

}  // namespace rookery::tls
