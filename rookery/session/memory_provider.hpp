#pragma once
#include <memory>

#include "rookery/session/provider.hpp"

namespace rookery::session {

// Sessions in the process's memory ("memory"): fast, gone when the process ends.
// The requests of one session share its values directly, under the session's lock.
std::unique_ptr<Provider> make_memory_provider(const ProviderOptions& options);

}  // namespace rookery::session
