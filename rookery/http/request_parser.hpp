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
// Content-Length beside Transfer-Encoding, a missing Host (HTTP/1.1) or several
// Host fields, a target of no request-target form or with broken percent-encoding,
// and versions other than 1.0 and 1.1.
class RequestParser : public boost::beast::http::basic_parser<true> {
  public:
    // Clears request; it must outlive the parser.
    explicit RequestParser(Request& request);

    // Reports whether the request asked for "100-continue" (HTTP/1.1 only).
    bool expects_continue() const { return expects_continue_; }

  private:
    using error_code = boost::beast::error_code;
    using string_view = boost::beast::string_view;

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
