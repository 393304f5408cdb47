#pragma once
#include <array>
#include <chrono>
#include <ctime>

namespace rookery::log {

// The 24 characters that open every line: "2026/12/16 05:33:43.123 " in local
// time, milliseconds truncated, ending in one blank.
using TimeHeader = std::array<char, 24>;

// The header of a moment, in the process's local time zone. Any thread.
TimeHeader time_header(std::chrono::system_clock::time_point moment);

// The header of a broken-down local time and its milliseconds (0 to 999); the
// year is written as its last four digits.
TimeHeader time_header(const std::tm& local, int millis);

}  // namespace rookery::log
