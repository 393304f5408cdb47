#pragma once
#include <ctime>
#include <string_view>

namespace rookery::http {

// The current time as an IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT", 29 bytes),
// formatted at most once a second per thread. The view stays valid on the calling
// thread until its next call.
std::string_view http_date_now();

// Formats t as an IMF-fixdate into out, which must hold 29 bytes.
void format_http_date(std::time_t t, char* out);

}  // namespace rookery::http
