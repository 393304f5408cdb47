#pragma once
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "rookery/log/console_output.hpp"

namespace rookery::log::testing {

// Collects the lines a console output hands over, one entry per write.
class CaptureSink : public LineSink {
  public:
    void write_line(std::string_view bytes) override { writes.emplace_back(bytes); }
    std::string text() const {
        std::string all;
        for (const auto& w : writes) all += w;
        return all;
    }
    std::vector<std::string> writes;
};

// Local time is UTC for the tests that print times.
inline void use_utc() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

// 2026-12-16 plus a time of day, as a system clock moment.
inline std::chrono::system_clock::time_point moment(int h, int m, int s,
                                                    std::chrono::nanoseconds fraction = {}) {
    using namespace std::chrono;
    return sys_days{year{2026} / 12 / 16} + hours(h) + minutes(m) + seconds(s) + fraction;
}

// Drops the 24-character time header of a console line.
inline std::string_view after_header(std::string_view line) { return line.substr(24); }

}  // namespace rookery::log::testing
