#pragma once
#include <optional>
#include <string>

#include "rookery/http/server.hpp"

namespace rookery::fcgi {

// A listening socket that serve() takes over: its descriptor and its name in
// failure texts ("127.0.0.1:9000", "/run/app.sock").
struct Listening {
    int fd = -1;
    std::string shown;
};

// Opens a TCP listener on address ("host:port", as the HTTP server reads it).
// Returns the failure's text ("listen tcp 127.0.0.1:9000: bind: address already in
// use"), or nothing.
std::optional<std::string> listen_tcp(const std::string& address, Listening& out);

// Opens a Unix-domain listener at path. A socket file left at path by an earlier run
// is removed first; any other kind of file is left alone and the listen fails
// ("listen unix /tmp/x: bind: address already in use").
std::optional<std::string> listen_unix(const std::string& path, Listening& out);

// Takes standard input as the listener, as a program started by a FastCGI spawner
// finds it. Fails unless it is a listening stream socket ("socket operation on
// non-socket", "transport endpoint is not connected" for a socket that does not listen).
std::optional<std::string> listen_stdin(Listening& out);

// Serves FastCGI connections accepted on listener (which serve() closes when it
// returns) until accepting fails, and returns that failure's text
// ("accept unix /run/app.sock: accept4: ..."). Workers as in the HTTP server: one per
// CPU in the affinity mask, each accepting on its own copy of the descriptor and
// serving its connections on its own thread. handler and error_log are used as the
// HTTP server uses them; an empty error_log reports to standard error.
std::string serve(Listening listener, http::Handler handler, http::ErrorLog error_log);

}  // namespace rookery::fcgi
