#pragma once
#include <string>
#include <string_view>

namespace rookery::acme {

// The URL-safe base64 alphabet without padding (RFC 7515 section 2), as every field of a
// JWS and the challenge tokens use it.
std::string base64url(std::string_view bytes);

}  // namespace rookery::acme
