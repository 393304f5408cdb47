#include "rookery/http/open_file_limit.hpp"

#include <sys/resource.h>

namespace rookery::http {

void raise_open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    // Failing leaves the old limit, which still serves; there is nothing to report.
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace rookery::http
