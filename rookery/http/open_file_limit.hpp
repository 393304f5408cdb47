#pragma once

namespace rookery::http {

// Raises the process's soft limit on open descriptors to its hard limit, so that a
// server is not held to the low default (often 1024) when the system allows many
// more connections. Called once at start-up, before serving. A limit that cannot be
// raised is left as it is: the server then runs with it, as before.
void raise_open_file_limit();

}  // namespace rookery::http
