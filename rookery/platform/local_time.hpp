#pragma once
#include <ctime>

namespace rookery::platform {

// The broken-down local time of t, and its distance from UTC in seconds (east positive).
struct LocalTime {
    std::tm tm{};
    long offset_seconds = 0;
};

// Converts t with the process's time zone. Thread-safe.
LocalTime local_time(std::time_t t);

}  // namespace rookery::platform
