#pragma once
#include <boost/asio/buffer.hpp>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "rookery/http/response_writer.hpp"

namespace rookery::http {

// What the answer's framing depends on in the request.
struct RequestFacts {
    bool is_head = false;
    int version = 11;        // 10 or 11
    bool keep_alive = true;  // what the client asked for
};

namespace detail {

// The session's access to a ResponseWriter. Used on the connection's worker thread.
struct Committer {
    // The sink for the writer's reports while the handler runs; log must outlive it.
    static void bind_error_log(ResponseWriter& w, const std::function<void(std::string_view)>* log);

    // Turns the finished answer into wire form: the status line and header block
    // (with a chunk-size line when chunked) into head, and the buffers to send, in
    // order, into out. The buffers refer to head and to the writer's body, which must
    // stay untouched until the write completes. Returns whether the connection may
    // carry another request afterwards.
    static bool finish(ResponseWriter& w, const RequestFacts& request, std::string& head,
                       std::vector<boost::asio::const_buffer>& out);

    // The same answer in CGI form, for a gateway that frames it towards the client
    // itself (FastCGI): a "Status: 200 OK" line and the header fields into head, the
    // body buffers into out (none for HEAD), under the same lifetime rule. The
    // hop-by-hop fields (Connection, Transfer-Encoding) are the gateway's and are left
    // out, and so is Date unless the handler set one. The whole body is at hand, so it
    // gets a Content-Length unless the handler declared one it filled.
    static void finish_cgi(ResponseWriter& w, bool is_head, std::string& head,
                           std::vector<boost::asio::const_buffer>& out);

  private:
    // The status to send, its body buffers into out from out[1] on (out[0] left for
    // the head), and the sniffed Content-Type when one must be added.
    static std::string_view gather(ResponseWriter& w, std::vector<boost::asio::const_buffer>& out,
                                   std::string& sniff_scratch);
};

}  // namespace detail
}  // namespace rookery::http
