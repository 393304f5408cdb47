#pragma once
#include <cstddef>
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
//   written; later changes do not reach the client.
// - write_header() records the first status only; later calls are ignored and
//   reported to the server's error log ("http: superfluous response.WriteHeader call").
// - write() without a status sends status 200.
// - Up to 2048 body bytes are held back: when the handler ends within them and set no
//   Content-Length, the answer gets one; past them the answer goes out chunked
//   (HTTP/1.1) or delimited by closing the connection (HTTP/1.0).
// - Without a Content-Type and with a non-empty body, the type is sniffed from the
//   first 512 bytes (WHATWG MIME Sniffing).
// - Every answer carries a Date field; an answer to HEAD carries no body.
// - An answer to which nothing was written goes out as 200 with Content-Length 0.
//
// Not thread-safe: one request, one task.
class ResponseWriter {
public:
    ResponseWriter() = default;
    ResponseWriter(const ResponseWriter&) = delete;
    ResponseWriter& operator=(const ResponseWriter&) = delete;

    Fields& header() { return committed_ ? scratch_ : header_; }

    // Writes the status line's code. Ignored (and reported) when one was written.
    void write_header(int status);

    // Appends body bytes; returns the count taken (always all of them: a client
    // that went away is noticed by the session, not here).
    std::size_t write(std::string_view bytes);

    // Appends content the caller keeps alive and never changes (a cached static file,
    // a rendered page): referenced by the final write, not copied.
    void write_shared(std::shared_ptr<const std::string> content, std::size_t offset,
                      std::size_t length);

    // Reports whether a status or any body byte went through this writer.
    bool started() const { return started_; }
    // The status written through write_header, 0 until one was.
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

    Fields header_;
    Fields scratch_;  // absorbs changes made after the header was committed
    Fields sent_header_;
    std::string own_;
    std::vector<Piece> pieces_;
    std::size_t body_size_ = 0;
    int status_ = 0;
    int sent_status_ = 0;
    bool started_ = false;
    bool committed_ = false;
};

}  // namespace rookery::http
