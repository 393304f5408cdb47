#pragma once
#include <array>
#include <string_view>

namespace rookery::router {

// The sixteen HTTP methods the framework serves. Every route without a method
// mapping is entered for each of them.
inline constexpr std::array<std::string_view, 16> served_methods = {
    "GET",      "POST",  "PUT",  "DELETE",   "PATCH",     "OPTIONS", "HEAD", "TRACE",
    "CONNECT",  "MKCOL", "COPY", "MOVE",     "PROPFIND",  "PROPPATCH", "LOCK", "UNLOCK"};

// The position of method in served_methods, or -1 when it is not served (compared
// exactly: "get" is not served).
int served_method_index(std::string_view method);

// Reports whether method is one of the served methods, compared exactly:
// "get" is not served.
inline bool is_served_method(std::string_view method) { return served_method_index(method) >= 0; }

}  // namespace rookery::router
