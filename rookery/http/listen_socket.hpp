#pragma once
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <vector>

// How listening sockets share a port, which is where the platforms differ:
// listen_socket_posix.cpp (SO_REUSEPORT, one socket per worker) and
// listen_socket_windows.cpp (one exclusive socket).
namespace rookery::http {

// Sets what a worker's listening socket needs before bind. Linux: SO_REUSEADDR and
// SO_REUSEPORT, so that every worker binds the port. Windows: SO_EXCLUSIVEADDRUSE, since
// its SO_REUSEADDR would let another process bind the same port and take connections.
void set_listen_options(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec);

// Sets the options of the probe that checks that nobody listens on the port yet: the
// same as a listener's, less the port sharing, so the probe's bind fails where a
// listener would share the port unnoticed.
void set_probe_options(boost::asio::ip::tcp::acceptor& probe, boost::system::error_code& ec);

// How many workers the server runs, each with its own socket on the port: the CPUs
// of the affinity mask where the platform lets sockets share a port, else 1.
unsigned listen_workers();

// Makes count copies of the listening socket fd (inherited from a parent process)
// into copies. Only where sockets are descriptors; elsewhere it fails at once.
boost::system::error_code copy_listening_socket(int fd, unsigned count, std::vector<int>& copies,
                                                bool& is_v6);

// Reports whether accepting can go on after ec once descriptors or memory are free
// again (out of descriptors, a connection that failed while queued, ...).
bool is_temporary_accept_error(const boost::system::error_code& ec);

}  // namespace rookery::http
