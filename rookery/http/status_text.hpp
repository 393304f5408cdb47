#pragma once
#include <string_view>

namespace rookery::http {

// The reason phrase of an HTTP status code ("Not Found" for 404), or empty text for
// a code without one. Pure; safe from any thread.
std::string_view status_text(int code);

}  // namespace rookery::http
