#include "rookery/platform/local_time.hpp"

namespace rookery::platform {

LocalTime local_time(std::time_t t) {
    LocalTime out;
    localtime_s(&out.tm, &t);
    // Windows' struct tm has no offset: the local fields read back as if UTC, less t.
    std::tm as_utc = out.tm;
    as_utc.tm_isdst = 0;
    out.offset_seconds = static_cast<long>(_mkgmtime(&as_utc) - t);
    return out;
}

}  // namespace rookery::platform
