/*
 * Non-blocking socket peeks, reads and writes for POSIX, done with per-call flags rather than a
 * socket mode, so prepare_for_io_now has nothing to set. EAGAIN and EWOULDBLOCK become
 * would_block, and any other errno becomes a system error.
 */
#include "rookery/http/socket_io.hpp"

#include <sys/socket.h>

#include <cerrno>

namespace rookery::http {

bool socket_has_input_now(native_socket s) {
    char byte;
    const ssize_t n = ::recv(s, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    // A peeked byte, a zero return at the peer's end, or any error other than "would wait" all
    // count as input; only EAGAIN or EWOULDBLOCK means nothing is there.
    return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
}

std::size_t socket_read_now(native_socket s, void* data, std::size_t size,
                            boost::system::error_code& ec) {
    const ssize_t n = ::recv(s, data, size, MSG_DONTWAIT);
    if (n > 0) {
        ec = {};
        return static_cast<std::size_t>(n);
    }
    if (n == 0)
        ec = boost::asio::error::eof;
    else if (errno == EAGAIN || errno == EWOULDBLOCK)
        ec = boost::asio::error::would_block;
    else
        ec = {errno, boost::system::system_category()};
    return 0;
}

void prepare_for_io_now(boost::asio::ip::tcp::socket&, boost::system::error_code& ec) { ec = {}; }

std::size_t socket_write_now(native_socket s, const void* data, std::size_t size,
                             boost::system::error_code& ec) {
    // MSG_NOSIGNAL makes a send to a gone peer fail with EPIPE instead of raising SIGPIPE.
    const ssize_t n = ::send(s, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) {
        ec = {};
        return static_cast<std::size_t>(n);
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        ec = boost::asio::error::would_block;
    else
        ec = {errno, boost::system::system_category()};
    return 0;
}

}  // namespace rookery::http
