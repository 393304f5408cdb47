/*
 * Converts t through localtime_r, taking the UTC offset from tm_gmtoff.
 */
#include "rookery/platform/local_time.hpp"

namespace rookery::platform {

LocalTime local_time(std::time_t t) {
    LocalTime out;
    localtime_r(&t, &out.tm);
    out.offset_seconds = out.tm.tm_gmtoff;
    return out;
}

}  // namespace rookery::platform
