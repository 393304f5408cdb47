// The FastCGI side: the bytes a web server sends over one connection go through the
// real record reader (rookery::fcgi::Connection, on one end of a socket pair) to a
// handler that echoes what the request became; what comes back must be whole records
// of the kinds a responder sends. The input also goes to the name-value pair decoder
// and the request it makes, as one PARAMS stream would.
#include <sys/socket.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "rookery/fcgi/connection.hpp"
#include "rookery/fcgi/params.hpp"
#include "rookery/fcgi/record.hpp"
#include "rookery/http/request.hpp"
#include "rookery/http/response_writer.hpp"

namespace {

namespace asio = boost::asio;
namespace fcgi = rookery::fcgi;

struct Gateway {
    asio::io_context ioc;
    fcgi::ConnectionConfig config;
};

Gateway& gateway() {
    static Gateway* g = [] {
        auto* made = new Gateway;
        made->config.handler = [](rookery::http::Request& req, rookery::http::ResponseWriter& w) {
            w.header().add("X-Path", req.path);
            w.write(req.method + " " + req.target + " " + req.proto + " " + req.remote_addr + "\n");
            w.write(req.body);
        };
        made->config.error_log = [](std::string_view) {};
        return made;
    }();
    return *g;
}

// Only what a responder sends, in whole records of version 1.
void check_records(std::string_view out) {
    while (!out.empty()) {
        if (out.size() < fcgi::header_size) std::abort();
        const fcgi::RecordHeader h = fcgi::parse_header(out);
        if (h.version != 1 || out.size() < h.size()) std::abort();
        using T = fcgi::RecordType;
        const auto type = static_cast<T>(h.type);
        if (type != T::stdout_ && type != T::stderr_ && type != T::end_request &&
            type != T::get_values_result && type != T::unknown_type)
            std::abort();
        out.remove_prefix(h.size());
    }
}

void connection(const std::uint8_t* data, std::size_t size) {
    Gateway& g = gateway();
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    const asio::generic::stream_protocol unix_stream(AF_UNIX, 0);
    fcgi::Socket server(g.ioc, unix_stream, fds[0]);
    fcgi::Socket client(g.ioc, unix_stream, fds[1]);
    std::make_shared<fcgi::Connection>(std::move(server), g.config)->start();

    std::string answer;
    asio::async_write(client, asio::buffer(data, size), [&](boost::system::error_code ec, std::size_t) {
        // The web server has sent everything; ignored if the connection already closed.
        if (!ec) client.shutdown(asio::socket_base::shutdown_send, ec);
    });
    asio::async_read(client, asio::dynamic_buffer(answer), [](boost::system::error_code, std::size_t) {});
    g.ioc.run();
    g.ioc.restart();
    check_records(answer);
}

void params(std::string_view bytes) {
    fcgi::Pairs pairs;
    if (!fcgi::parse_pairs(bytes, 1 << 20, pairs)) return;
    for (const auto& [name, value] : pairs)
        if (name.data() < bytes.data() || value.data() + value.size() > bytes.data() + bytes.size())
            std::abort();
    std::string body = "body";
    rookery::http::Request request;
    (void)fcgi::request_from_params(pairs, body, request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    connection(data, size);
    params(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
