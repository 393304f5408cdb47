#include "rookery/session/file_provider.hpp"

#include "rookery/session/store.hpp"

namespace rookery::session {

// The file provider's locking and timestamps stand on POSIX calls (O_NOFOLLOW,
// futimens) that the Windows C runtime lacks; the memory and cookie providers serve there.
std::unique_ptr<Provider> make_file_provider(const ProviderOptions&) {
    throw SessionError(
        "session: the \"file\" provider is not available in the Windows build of rookery");
}

}  // namespace rookery::session
