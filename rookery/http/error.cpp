/*
 * Gives the server's request-refusal errors a boost::system category, so an error enum value
 * converts to an error_code whose message is one of these texts.
 */
#include "rookery/http/error.hpp"

#include <string>

namespace rookery::http {

namespace {

class Category final : public boost::system::error_category {
  public:
    const char* name() const noexcept override { return "rookery.http"; }
    std::string message(int ev) const override {
        // Casting back to the enum lets each enumerator name its text; a value outside the enum
        // falls through the switch to the generic text below.
        switch (static_cast<error>(ev)) {
            case error::unsupported_transfer_coding:
                return "unsupported transfer encoding";
            case error::transfer_encoding_repeated:
                return "too many transfer encodings";
            case error::missing_host:
                return "missing required Host header";
            case error::too_many_hosts:
                return "too many Host headers";
            case error::bad_request_target:
                return "malformed request target";
            case error::unsupported_version:
                return "unsupported protocol version";
            case error::bad_host:
                return "malformed Host header";
            case error::obsolete_line_folding:
                return "obsolete line folding is unacceptable";
            case error::transfer_encoding_in_http10:
                return "transfer encoding in an HTTP/1.0 request";
            case error::chunk_framing_too_long:
                return "chunk framing too long";
        }
        return "rookery.http error";
    }
};

}  // namespace

const boost::system::error_category& error_category() {
    // One static instance, built on first call, so every error_code made from the enum refers to
    // the same category object.
    static const Category category;
    return category;
}

}  // namespace rookery::http
