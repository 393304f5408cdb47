#pragma once
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>

namespace rookery::http {

using native_socket = boost::asio::ip::tcp::socket::native_handle_type;

// Whether input, its end or an error is there now on a connected socket, without taking
// any of it and without waiting.
bool socket_has_input_now(native_socket s);

// Takes what input is there now, without waiting: the bytes read; eof at the input's end,
// would_block when nothing is there, or the system's error.
std::size_t socket_read_now(native_socket s, void* data, std::size_t size,
                            boost::system::error_code& ec);

// Readies a connected socket for reads and writes that never wait: on POSIX each call
// says so itself and nothing is needed; Winsock needs the socket in non-blocking mode.
void prepare_for_io_now(boost::asio::ip::tcp::socket& s, boost::system::error_code& ec);

// Gives the socket what it takes now, without waiting: the bytes taken; would_block when
// it takes nothing, or the system's error. A peer that has gone is an error here, never
// a signal to the process.
std::size_t socket_write_now(native_socket s, const void* data, std::size_t size,
                             boost::system::error_code& ec);

}  // namespace rookery::http
