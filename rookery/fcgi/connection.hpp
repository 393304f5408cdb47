#pragma once
#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "rookery/fcgi/record.hpp"
#include "rookery/http/request.hpp"
#include "rookery/http/response_writer.hpp"
#include "rookery/http/server.hpp"

namespace rookery::fcgi {

using Socket = boost::asio::generic::stream_protocol::socket;

// What every connection of a worker shares; outlives its connections.
struct ConnectionConfig {
    http::Handler handler;
    http::ErrorLog error_log;  // never empty
};

// One connection from a web server, in the responder role: records in, the request
// built from PARAMS and STDIN handed to the handler on this thread, the answer back as
// STDOUT records in CGI form and an END_REQUEST. One request at a time (the answer to
// FCGI_GET_VALUES says so; a second BEGIN_REQUEST meanwhile is refused with
// FCGI_CANT_MPX_CONN); many one after the other while the web server sets
// FCGI_KEEP_CONN. FCGI_ABORT_REQUEST before the request is complete drops it.
// A malformed record, PARAMS over 1 MiB, STDIN over 65 MiB or an end of input in the
// middle of a request close this connection only. Lives on its worker's io_context and
// keeps itself alive through its pending operation.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(Socket socket, const ConnectionConfig& config);
    void start();

  private:
    using error_code = boost::system::error_code;
    enum class Next { more, serve, close };

    void do_read();
    void on_read(error_code ec, std::size_t n);
    void process();
    Next on_record(const RecordHeader& h, std::string_view content);
    Next on_management(const RecordHeader& h, std::string_view content);
    Next on_begin(const RecordHeader& h, std::string_view content);
    void serve();
    void abort();
    void finish_request();
    void write();
    void on_write(error_code ec);
    void close();

    Socket socket_;
    const ConnectionConfig& config_;
    boost::beast::flat_buffer buffer_;

    // The request in progress.
    bool active_ = false;
    std::uint16_t id_ = 0;
    bool keep_conn_ = false;
    bool params_done_ = false;
    std::string params_;
    std::string stdin_;
    Pairs pairs_;  // views into params_

    http::Request request_;
    http::ResponseWriter writer_;
    std::string head_;
    std::string control_;  // management answers and END_REQUEST records not yet sent
    std::string tail_;     // the answer's last records
    std::deque<std::array<std::uint8_t, header_size>> record_heads_;
    std::vector<boost::asio::const_buffer> body_;
    std::vector<boost::asio::const_buffer> out_;
    bool close_after_write_ = false;
};

}  // namespace rookery::fcgi
