#pragma once
#include <memory>

#include "rookery/session/provider.hpp"

namespace rookery::session {

// Sessions on disk ("file"): one file per session, named by its id, in the directory
// that the provider configuration names; they outlive the process. The directory is
// created with mode 0700 when missing, the files with 0600. A session expires when
// its file's modification time, set at each use, is max_lifetime old. A request's
// changes are replayed on the file as it stands when the request ends and written to
// a new file that replaces the old one, so a reader never sees half a session.
// Throws SessionError when the configuration names no directory or the directory
// cannot be created.
std::unique_ptr<Provider> make_file_provider(const ProviderOptions& options);

}  // namespace rookery::session
