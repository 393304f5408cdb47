#pragma once
#include <string>

#include "rookery/http/server.hpp"
#include "rookery/tls/server_context.hpp"

namespace rookery::tls {

// Serves HTTPS on options.address until listening or serving fails, and returns the
// failure's text in the platform's words, as http::listen_and_serve does (whose
// workers, listening and failures these are). An empty address means ":443", the
// "https" service's port; options.tcp4_only is honoured. Each accepted connection
// shakes hands (Handshake) within the server's read time-out, then runs the same
// HTTP session as plain HTTP over its TLS stream; the handler sees the TCP peer's
// address. A ServerContext that cannot be made is a failure too ("tls: ...").
std::string listen_and_serve_tls(const http::ServerOptions& options, http::Handler handler,
                                 ServerTlsOptions tls);

}  // namespace rookery::tls
