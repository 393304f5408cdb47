#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace rookery::static_files {

// Reads an HTTP date in any of the three forms RFC 7231 section 7.1.1.1 tells
// recipients to accept: IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), the obsolete
// RFC 850 form ("Sunday, 06-Nov-94 08:49:37 GMT") and asctime ("Sun Nov  6 08:49:37
// 1994"). Returns seconds since the Unix epoch, or nothing for any other text. Pure.
std::optional<std::int64_t> parse_http_date(std::string_view text);

}  // namespace rookery::static_files
