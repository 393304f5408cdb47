#include <unistd.h>

#include "rookery/log/console_output.hpp"

namespace rookery::log {

// A Linux terminal reads the escape sequences itself.
LineSink& standard_output_sink() {
    static FdSink sink(STDOUT_FILENO);
    return sink;
}

}  // namespace rookery::log
