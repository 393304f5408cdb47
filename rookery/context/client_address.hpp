#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "rookery/http/request.hpp"

namespace rookery::context {

// Splits "host:port" the way addresses are written ("[::1]:80" gives "::1");
// nothing when text is not of that form ("::1", "1.2.3.4", "a:b:c").
std::optional<std::pair<std::string_view, std::string_view>> split_host_port(std::string_view text);

// The request's client address: the first entry of X-Forwarded-For (its host part
// when it carries a port), else the host part of the connection's remote address.
// The header is the client's own word, so this is for logs and pages, not for trust.
std::string client_address(const http::Request& request);

}  // namespace rookery::context
