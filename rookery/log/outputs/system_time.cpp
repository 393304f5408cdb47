/*
 * Supplies the process-wide Clock that reads the real system clock.
 */
#include "rookery/log/outputs/clock.hpp"

namespace rookery::log::outputs {
namespace {

class SystemTime : public Clock {
  public:
    std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::now();
    }
};

}  // namespace

const Clock& system_time() {
    // One shared instance, which C++ initializes once, even when threads race.
    static const SystemTime clock;
    return clock;
}

}  // namespace rookery::log::outputs
