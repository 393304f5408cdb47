#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rookery/http/fields.hpp"

namespace rookery::http {

class ResponseWriter;

namespace detail {
struct Committer;  // the session's access to a finished answer
}

// Collects one answer in memory; the session serialises and sends it in one
// gathered write after the handler returns.
//
// The rules that handlers rely on:
// - header() may be changed until the status is written or the first body byte is
//   written; later changes do not reach the client (the fields are copied then).
// - write_header() records the first status only; later calls are ignored and
//   reported to the server's error log ("http: superfluous response.WriteHeader call").
// - write() without a status sends status 200; status() stays 0 then. A status
//   written after that is recorded (status() reports it) but cannot reach the client,
//   which gets the 200: it is reported as superfluous too.
// - A valid Content-Length in header() when the answer is committed frames the body:
//   a write that would pass it is refused whole (returns 0); an answer that ends
//   short of it closes the connection. An invalid one is dropped and reported
//   ("http: invalid Content-Length of \"<value>\"").
// - Statuses 1xx, 204 and 304 take no body: writes return 0.
// - Up to 2048 body bytes are held back: when the handler ends within them and set no
//   Content-Length, the answer gets one; past them the answer goes out chunked
//   (HTTP/1.1) or delimited by closing the connection (HTTP/1.0).
// - Without a Content-Type or Content-Encoding and with a non-empty body, the type is
//   sniffed from the first 512 bytes (WHATWG MIME Sniffing).
// - Every answer carries a Date field (the handler's own, if it set one); an answer
//   to HEAD carries no body but the header fields the same request with GET would get.
// - An answer to which nothing was written goes out as 200 with Content-Length 0.
//
// Not thread-safe: one request, one task.
class ResponseWriter {
  public:
    ResponseWriter() = default;
    ResponseWriter(const ResponseWriter&) = delete;
    ResponseWriter& operator=(const ResponseWriter&) = delete;

    // The fields of the answer. Changes after the status or the first body byte was
    // written stay here and are not sent.
    Fields& header() { return header_; }

    // Writes the status line's code. Ignored (and reported) when one was written.
    // Throws std::invalid_argument for a code outside 100-999 ("invalid WriteHeader
    // code 42"), which the server treats as a failure of the handler.
    void write_header(int status);

    // Appends body bytes; returns the count taken: all of them, or 0 under the
    // Content-Length and status rules above. A client that went away is noticed by
    // the session, not here.
    std::size_t write(std::string_view bytes);

    // Appends content the caller keeps alive and never changes (a cached static file,
    // a rendered page): referenced by the final write, not copied.
    void write_shared(std::shared_ptr<const std::string> content, std::size_t offset,
                      std::size_t length);

    // Reports whether a status or any body byte went through this writer.
    bool started() const { return started_; }
    // The status written through write_header, 0 until one was (also after body
    // bytes sent without one).
    int status() const { return status_; }
    // Bytes of body written so far.
    std::size_t body_size() const { return body_size_; }

    // Makes the writer ready for the next request; keeps capacity.
    void reset();

  private:
    friend struct detail::Committer;

    struct Piece {
        std::shared_ptr<const std::string> shared;  // null: bytes live in own_
        std::size_t offset = 0;
        std::size_t length = 0;
    };
    void commit_header();
    bool takes_body(std::size_t length);
    void report(std::string_view message) const;

    Fields header_;
    Fields sent_header_;  // header_ as it stood when the answer was committed
    std::string own_;
    std::vector<Piece> pieces_;
    std::size_t body_size_ = 0;
    std::int64_t declared_length_ = -1;  // a valid Content-Length of sent_header_
    const std::function<void(std::string_view)>* error_log_ = nullptr;
    int status_ = 0;       // as written through write_header
    int sent_status_ = 0;  // what goes on the status line, fixed at commit
    bool started_ = false;
    bool committed_ = false;
};

}  // namespace rookery::http
