#pragma once
#include <chrono>

namespace rookery::log::outputs {

// Where a file output's background task reads the time for its rotations. The system's clock in
// production; tests move it close to a midnight or a full hour.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
};

// The system clock. Any thread.
const Clock& system_time();

}  // namespace rookery::log::outputs
