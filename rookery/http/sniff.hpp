#pragma once
#include <string_view>

namespace rookery::http {

// The media type of data after the WHATWG MIME Sniffing rules, as the HTTP server
// labels a body written without a Content-Type. Looks at the first 512 bytes at most.
// Returns "text/plain; charset=utf-8" for text without binary bytes (0x00-0x08, 0x0B,
// 0x0E-0x1A, 0x1C-0x1F) and "application/octet-stream" when nothing else matches.
// The result is a static text. Pure; safe from any thread.
std::string_view sniff_content_type(std::string_view data);

}  // namespace rookery::http
