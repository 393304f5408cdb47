#pragma once
#include <chrono>
#include <optional>

#include "rookery/context/context.hpp"

namespace rookery::errors {

// Hands the access log a record of the request in ctx with status; start is the
// moment the road began (none for error answers, whose record shows the zero time
// and no elapsed time). Does nothing unless access logging is on.
void log_access(context::Context& ctx,
                std::optional<std::chrono::system_clock::time_point> start, int status,
                std::chrono::nanoseconds elapsed = std::chrono::nanoseconds{0});

}  // namespace rookery::errors
