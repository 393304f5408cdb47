#pragma once
#include <string>
#include <string_view>

namespace rookery::http {

// The error-log entry for a failure that escaped a handler: "http: panic serving
// <remote_addr>: <what>", a line feed, and a stack listing of the calling thread
// (file and line per frame where known) cut to 64 KiB. Reads debug information:
// meant for the rare failure only.
std::string panic_report(std::string_view remote_addr, std::string_view what);

}  // namespace rookery::http
