#include "rookery/http/cpu_count.hpp"

#include <sched.h>

namespace rookery::http {

unsigned cpu_count() {
    // The affinity mask, not the machine's CPU count: under taskset or a container's
    // cpuset, more workers than allowed CPUs would only contend with each other.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    return 1;
}

}  // namespace rookery::http
