#pragma once
#include <string_view>

namespace rookery::log {

// Escape sequences of the development request line: the status class and the
// method, each followed in the line by reset_colour(). The table is built once,
// on first use, under a once-only guard; any thread.

// 2xx ESC "[42m", 3xx ESC "[47m", 4xx ESC "[43m", any other ESC "[41m".
std::string_view status_colour(int status);
// GET, POST, PUT, DELETE, PATCH, HEAD and OPTIONS, compared exactly; any other
// method ("TRACE", "get") gets reset_colour().
std::string_view method_colour(std::string_view method);
// ESC "[0m".
std::string_view reset_colour();

}  // namespace rookery::log
