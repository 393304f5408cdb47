#pragma once
#include <chrono>
#include <string>
#include <string_view>

namespace rookery::app {

// What the development request line shows of one request.
struct RequestLineInput {
    std::string_view client;
    int status;
    std::chrono::nanoseconds elapsed;
    bool found;
    std::string_view method;
    std::string_view path;
    const std::string* pattern;  // the matched route's pattern, or null
};

// The development request line's message:
// "|%15s|%s %3d %s|%13s|%8s|%s %-7s %s %-3s", then "   r:" and the pattern when a
// route was matched. Colours mark the status class and the method.
std::string dev_request_line(const RequestLineInput& in);

}  // namespace rookery::app
