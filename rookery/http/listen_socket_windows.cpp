/*
 * Implements the listening-socket seams for Windows: a single worker on one socket bound with
 * SO_EXCLUSIVEADDRUSE, no splitting of inherited sockets, and a Winsock list of accept errors
 * worth retrying.
 */
#include "rookery/http/listen_socket.hpp"

#include <winsock2.h>

namespace rookery::http {
namespace {

using exclusive_address_use =
    boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;

}  // namespace

void set_listen_options(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec) {
    acceptor.set_option(exclusive_address_use(true), ec);
}

void set_probe_options(boost::asio::ip::tcp::acceptor& probe, boost::system::error_code& ec) {
    // With exclusive use, the probe's bind fails while any other socket holds the port.
    probe.set_option(exclusive_address_use(true), ec);
}

unsigned listen_workers() { return 1; }

// Always fails with operation_not_supported, so an inherited socket cannot be split among workers
// here.
boost::system::error_code copy_listening_socket(int, unsigned, std::vector<int>&, bool&) {
    return boost::asio::error::operation_not_supported;
}

bool is_temporary_accept_error(const boost::system::error_code& ec) {
    if (ec.category() != boost::system::system_category()) return false;
    switch (ec.value()) {
        case WSAEMFILE:
        case WSAENOBUFS:
        case WSAEINTR:
        case WSAEWOULDBLOCK:
        case WSAECONNRESET:  // a connection reset while it waited in the queue
        case WSAENETDOWN:
        case WSAEHOSTUNREACH:
        case WSAENETUNREACH:
            return true;
        default:
            return false;
    }
}

}  // namespace rookery::http
