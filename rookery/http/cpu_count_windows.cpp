#include "rookery/http/cpu_count.hpp"

#include <windows.h>

#include <bit>

namespace rookery::http {

unsigned cpu_count() {
    // The process's affinity mask, as on Linux (a job object or "start /affinity" narrows it).
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    return 1;
}

}  // namespace rookery::http
