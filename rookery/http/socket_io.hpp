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

}  // namespace rookery::http
