#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rookery::admin {

// What the system reports about this process.
struct ProcessFigures {
    std::int64_t resident_bytes = 0;
    std::int64_t virtual_bytes = 0;
    std::int64_t threads = 0;
    std::int64_t open_descriptors = 0;
    std::chrono::microseconds user_cpu{0};
    std::chrono::microseconds system_cpu{0};
};

// Reads the figures of the calling process from /proc/self. A figure that cannot be
// read stays 0. Any thread.
ProcessFigures read_process_figures();

// The figures in the texts of /proc/self/status and /proc/self/stat (exposed for
// tests); clock_ticks is the system's ticks per second. Unparsable parts leave their
// figures at 0.
void parse_status(std::string_view status, ProcessFigures& out);
void parse_stat(std::string_view stat, long clock_ticks, ProcessFigures& out);

}  // namespace rookery::admin
