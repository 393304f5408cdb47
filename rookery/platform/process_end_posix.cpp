/*
 * Hands the process-end functions to the C library's quick_exit machinery.
 */
#include "rookery/platform/process_end.hpp"

#include <cstdio>
#include <cstdlib>

namespace rookery::platform {

void at_process_end(void (*function)()) { std::at_quick_exit(function); }

void end_process(int status) {
    // quick_exit does not flush the C streams, so this does.
    std::fflush(nullptr);
    std::quick_exit(status);
}

}  // namespace rookery::platform
