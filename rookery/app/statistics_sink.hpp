#pragma once
#include <chrono>
#include <string_view>

namespace rookery::app {

// Where the request road hands the figures of each finished request when something
// keeps statistics of them (the administration server). The road knows only this.
class StatisticsSink {
  public:
    virtual ~StatisticsSink() = default;
    // Called on the request's thread at the end of the road; must return at once
    // without waiting for a lock. controller_type is empty when no route was
    // dispatched. The views are valid for the call only.
    virtual void add(std::string_view method, std::string_view path,
                     std::string_view controller_type,
                     std::chrono::nanoseconds elapsed) noexcept = 0;
};

}  // namespace rookery::app
