#pragma once
#include <cstdint>

// GCC 12 with the sanitizers sees an optional in Beast's length check as maybe
// uninitialised when it inlines put(); it is set on every path that reads it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/beast/http/basic_parser.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "rookery/http/request.hpp"

namespace rookery::http {

// Beast's request parser filling a reused Request directly: names and values are
// copied into the request's existing strings, so a steady stream of small requests
// allocates nothing. One parser per request (a finished one refuses input); the
// session makes it in place. Besides Beast's checks it refuses, with rookery::http
// errors: a transfer coding other than chunked alone, repeated Transfer-Encoding,
// Content-Length beside Transfer-Encoding, Transfer-Encoding in HTTP/1.0, a missing
// Host (HTTP/1.1), several Host fields or one that is no valid host and port, a
// folded field value, a control byte in a chunk extension, a target of no request-target form, with
// broken percent-encoding or with an authority that is no valid host and port (user information
// included). HTTP/1.2 to HTTP/1.9 are read as HTTP/1.1, their protocol text kept; other versions
// than 1.x are Beast's to refuse. Fields of a chunked body's trailer are dropped: they passed no
// proxy's checks on the header.
class RequestParser : public boost::beast::http::basic_parser<true> {
  public:
    using error_code = boost::beast::error_code;

    // Clears request; it must outlive the parser.
    explicit RequestParser(Request& request);

    // Beast's put, over the session's own buffer: a higher minor version in the
    // request line is rewritten to 1 there before Beast, which knows only 1.0 and
    // 1.1, reads it. Hides the base's put on purpose; call this one.
    std::size_t put(boost::asio::mutable_buffer buffer, error_code& ec);

    // Reports whether the request asked for "100-continue" (HTTP/1.1 only).
    bool expects_continue() const { return expects_continue_; }

  private:
    using string_view = boost::beast::string_view;

    void rewrite_minor_version(boost::asio::mutable_buffer buffer);
    bool is_folded(string_view name_string) const;

    void on_request_impl(boost::beast::http::verb method, string_view method_str,
                         string_view target, int version, error_code& ec) override;
    void on_response_impl(int, string_view, int, error_code&) override {}
    void on_field_impl(boost::beast::http::field name, string_view name_string, string_view value,
                       error_code& ec) override;
    void on_header_impl(error_code& ec) override;
    void on_body_init_impl(const boost::optional<std::uint64_t>& content_length,
                           error_code& ec) override;
    std::size_t on_body_impl(string_view body, error_code& ec) override;
    void on_chunk_header_impl(std::uint64_t size, string_view extensions, error_code& ec) override;
    std::size_t on_chunk_body_impl(std::uint64_t remain, string_view body, error_code& ec) override;
    void on_finish_impl(error_code& ec) override;

    Request& request_;
    boost::asio::const_buffer input_;  // what the current put() reads
    std::size_t line_scanned_ = 0;     // bytes of the request line searched
    int blanks_seen_ = 0;              // blanks found in them
    bool line_seen_ = false;           // the version was there and looked at
    char minor_version_ = 0;           // the minor digit sent, when above 1
    std::size_t authority_begin_ = 0;  // authority of the target, as offsets into
    std::size_t authority_size_ = 0;   // request_.target
    int host_count_ = 0;
    int transfer_encoding_count_ = 0;
    bool chunked_only_ = false;
    bool connection_close_ = false;
    bool connection_keep_alive_ = false;
    bool expects_continue_ = false;
};

}  // namespace rookery::http
