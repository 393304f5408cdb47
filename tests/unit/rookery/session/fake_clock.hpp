#pragma once
#include <atomic>
#include <chrono>
#include <memory>

#include "rookery/session/provider.hpp"

namespace rookery::session::testing {

// A clock the test moves by hand; copies share the time.
class FakeClock {
  public:
    using TimePoint = std::chrono::system_clock::time_point;

    FakeClock()
        : now_(std::make_shared<std::atomic<TimePoint::rep>>(start().time_since_epoch().count())) {}

    void advance(std::chrono::seconds by) {
        now_->fetch_add(std::chrono::duration_cast<TimePoint::duration>(by).count());
    }
    Clock clock() const {
        return [now = now_] { return TimePoint(TimePoint::duration(now->load())); };
    }

  private:
    // A whole second in the past, so that file times set from it are valid.
    static TimePoint start() {
        return std::chrono::time_point_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now()) -
               std::chrono::hours(24);
    }
    std::shared_ptr<std::atomic<TimePoint::rep>> now_;
};

}  // namespace rookery::session::testing
