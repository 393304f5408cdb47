#include "rookery/http/socket_io.hpp"

#include <winsock2.h>

#include <climits>

namespace rookery::http {

// Winsock has no per-call MSG_DONTWAIT: a poll with no time-out says whether a read
// would wait, and a read then takes only what is there.
bool socket_has_input_now(native_socket s) {
    WSAPOLLFD p{};
    p.fd = s;
    p.events = POLLRDNORM;
    return ::WSAPoll(&p, 1, 0) != 0;  // ready, ended, or an error to report
}

std::size_t socket_read_now(native_socket s, void* data, std::size_t size,
                            boost::system::error_code& ec) {
    if (!socket_has_input_now(s)) {
        ec = boost::asio::error::would_block;
        return 0;
    }
    const int want = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    const int n = ::recv(s, static_cast<char*>(data), want, 0);
    if (n > 0) {
        ec = {};
        return static_cast<std::size_t>(n);
    }
    if (n == 0)
        ec = boost::asio::error::eof;
    else
        ec = {::WSAGetLastError(), boost::system::system_category()};
    return 0;
}

void prepare_for_io_now(boost::asio::ip::tcp::socket& s, boost::system::error_code& ec) {
    s.non_blocking(true, ec);
}

// The socket is in non-blocking mode (its user set it so), so a send that would wait
// fails with WSAEWOULDBLOCK instead; Windows raises no signal for a gone peer.
std::size_t socket_write_now(native_socket s, const void* data, std::size_t size,
                             boost::system::error_code& ec) {
    const int want = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    const int n = ::send(s, static_cast<const char*>(data), want, 0);
    if (n >= 0) {
        ec = {};
        return static_cast<std::size_t>(n);
    }
    const int error = ::WSAGetLastError();
    if (error == WSAEWOULDBLOCK)
        ec = boost::asio::error::would_block;
    else
        ec = {error, boost::system::system_category()};
    return 0;
}

}  // namespace rookery::http
