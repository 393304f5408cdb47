#include "rookery/http/open_file_limit.hpp"

namespace rookery::http {

// Windows sockets are kernel handles outside the C runtime's descriptor table, and no
// per-process limit like RLIMIT_NOFILE caps them: there is nothing to raise.
void raise_open_file_limit() {}

}  // namespace rookery::http
