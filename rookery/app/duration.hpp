#pragma once
#include <chrono>
#include <string>

namespace rookery::app {

// A duration in the standard notation of log lines: "0s", "850ns", "1.5µs", "2ms",
// "1m1.5s", "1h0m0s"; trailing zeros of the decimals dropped.
std::string format_duration(std::chrono::nanoseconds d);

}  // namespace rookery::app
