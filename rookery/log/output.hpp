#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "rookery/log/level.hpp"

namespace rookery::log {

// A destination of log lines, made by its kind's factory with its defaults and
// then given its options. Outputs belong to the logger.
//
// Thread-safety: write() is called from many threads at once; each output
// serializes its own writes. apply_options(), flush() and close() are called
// during start-up only.
class Output {
  public:
    virtual ~Output() = default;

    // Applies an options text (a JSON object for every kind; the console also
    // takes the empty text as "keep the defaults"). Returns the error text, or
    // nothing when the options apply.
    virtual std::optional<std::string> apply_options(std::string_view options) = 0;

    // Writes one line: the moment it was assembled, the body (everything after
    // the time header) and its level. Returns the error text, or nothing.
    virtual std::optional<std::string> write(std::chrono::system_clock::time_point moment,
                                             std::string_view body, Level level) = 0;

    virtual void flush() = 0;
    virtual void close() = 0;
};

}  // namespace rookery::log
