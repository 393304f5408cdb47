// The request parser as the session drives it: a fresh parser per request over one
// connection buffer, with the session's limits, fed in pieces whose size the first
// input byte chooses (0: everything at once), so that requests split at any point
// parse as they do whole. Pipelined requests follow one another in the same buffer.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "rookery/http/request.hpp"
#include "rookery/http/request_parser.hpp"

namespace {

namespace beast_http = boost::beast::http;
using rookery::http::Request;
using rookery::http::RequestParser;

// What every parsed request promises the road.
void check(const Request& r) {
    if (r.version != 10 && r.version != 11) std::abort();
    // The protocol text stays as sent: HTTP/1.0, or a version 1.1 to 1.9 served as 1.1.
    const std::string_view proto = r.proto;
    if (r.version == 10 && proto != "HTTP/1.0") std::abort();
    if (r.version == 11 &&
        (proto.size() != 8 || !proto.starts_with("HTTP/1.") || proto[7] < '1' || proto[7] > '9'))
        std::abort();
    if (r.method.empty() || r.target.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t step = data[0] == 0 ? size : data[0];
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    boost::beast::flat_buffer buffer;
    Request request;
    for (int requests = 0; requests < 64; ++requests) {
        RequestParser parser(request);
        parser.header_limit(1024 * 1024);
        parser.body_limit(65 * 1024 * 1024);
        parser.eager(true);
        boost::beast::error_code ec;
        for (;;) {
            if (buffer.size() > 0) {
                std::size_t used = parser.put(buffer.data(), ec);
                buffer.consume(used);
                if (ec && ec != beast_http::error::need_more) return 0;  // refused: closed
                if (parser.is_done()) break;
            }
            if (input.empty()) {
                parser.put_eof(ec);
                return 0;  // the client left; a request cut short is dropped
            }
            const std::size_t n = std::min(step, input.size());
            auto room = buffer.prepare(n);
            std::memcpy(room.data(), input.data(), n);
            buffer.commit(n);
            input.remove_prefix(n);
        }
        check(request);
    }
    return 0;
}
