/*
 * Implements the listening-socket seams for POSIX systems: where SO_REUSEPORT exists, each worker
 * binds its own socket to the port, so listen_workers follows cpu_count; otherwise one worker
 * serves. It also duplicates an inherited listening descriptor once per worker and sorts accept
 * errors into those worth retrying.
 */
#include "rookery/http/listen_socket.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "rookery/http/cpu_count.hpp"

namespace rookery::http {
namespace {

#if defined(SO_REUSEPORT)
using reuse_port = boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;
#endif

}  // namespace

void set_listen_options(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec) {
    acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), ec);
#if defined(SO_REUSEPORT)
    if (!ec) acceptor.set_option(reuse_port(true), ec);
#endif
}

// Only SO_REUSEADDR, without port sharing, so the probe's bind fails while another socket listens
// on the port.
void set_probe_options(boost::asio::ip::tcp::acceptor& probe, boost::system::error_code& ec) {
    probe.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), ec);
}

unsigned listen_workers() {
#if defined(SO_REUSEPORT)
    return cpu_count();
#else
    // Without SO_REUSEPORT a second socket cannot bind the port: one worker serves.
    return 1;
#endif
}

boost::system::error_code copy_listening_socket(int fd, unsigned count, std::vector<int>& copies,
                                                bool& is_v6) {
    sockaddr_storage name{};
    socklen_t size = sizeof name;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&name), &size) != 0)
        return {errno, boost::system::system_category()};
    // The family of the bound address tells the caller whether the copies are IPv6 sockets.
    is_v6 = name.ss_family == AF_INET6;
    for (unsigned i = 0; i < count; ++i) {
        // F_DUPFD_CLOEXEC with a floor of 3 keeps copies off descriptors 0 to 2 and closes them in
        // any program executed later.
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (copy < 0) {
            const int err = errno;
            // On failure every descriptor in copies is closed and the vector emptied, so the
            // caller gets all copies or none.
            for (int c : copies) ::close(c);
            copies.clear();
            return {err, boost::system::system_category()};
        }
        copies.push_back(copy);
    }
    return {};
}

bool is_temporary_accept_error(const boost::system::error_code& ec) {
    // Only system-category codes are matched; an error from any other category ends accepting.
    if (ec.category() != boost::system::system_category()) return false;
    switch (ec.value()) {
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
        case EINTR:
        case EAGAIN:
        case EPROTO:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
        case EPERM:
            return true;
        default:
            return false;
    }
}

}  // namespace rookery::http
