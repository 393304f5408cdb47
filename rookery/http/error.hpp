#pragma once
#include <boost/system/error_code.hpp>
#include <system_error>

namespace rookery::http {

// Faults in a request that Beast's parser accepts but this server refuses.
enum class error {
    unsupported_transfer_coding = 1,  // a transfer coding other than "chunked" alone (501)
    transfer_encoding_repeated,       // more than one Transfer-Encoding field (400)
    missing_host,                     // an HTTP/1.1 request without a Host field (400)
    too_many_hosts,                   // more than one Host field (400)
    bad_request_target,               // a target that is no request-target form, or
                                      // whose percent-encoding is broken (400)
    unsupported_version,              // an HTTP version other than 1.x (505)
    bad_host,                         // a Host field or target authority that is no
                                      // valid host and port (400)
    obsolete_line_folding,            // a field value continued on the next line (400)
    transfer_encoding_in_http10,      // Transfer-Encoding in an HTTP/1.0 request (400)
    chunk_framing_too_long,           // a chunk-size line or trailer section past the
                                      // header size limit (400)
};

const boost::system::error_category& error_category();

inline boost::system::error_code make_error_code(error e) {
    return {static_cast<int>(e), error_category()};
}

}  // namespace rookery::http

template <>
struct boost::system::is_error_code_enum<rookery::http::error> : std::true_type {};
