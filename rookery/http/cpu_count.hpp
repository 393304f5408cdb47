#pragma once

namespace rookery::http {

// The number of CPUs this process may run on (its affinity mask), at least 1.
// The platform seam for sizing the worker pool; safe to call from any thread.
unsigned cpu_count();

}  // namespace rookery::http
