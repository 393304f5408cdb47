#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "rookery/http/request.hpp"
#include "rookery/http/response_writer.hpp"
#include "rookery/http/shutdown.hpp"

namespace rookery::http {

// Answers one request. Runs on the connection's worker thread; many run at once on
// different connections. May throw: the server then reports the failure to the error
// log with the client's address and closes the connection without an answer.
using Handler = std::function<void(Request&, ResponseWriter&)>;

// Receives the server's own reports about itself (accept errors, a status written
// twice, a failure that escaped the handler). One call per report, without a final LF;
// worker threads may call it at the same time.
using ErrorLog = std::function<void(std::string_view message)>;

struct ServerOptions {
    // "host:port"; an empty host means every interface; an empty address means ":80"
    // (with tcp4_only: a port the system picks).
    std::string address;
    // Listen on IPv4 only ("tcp4"); otherwise on both families.
    bool tcp4_only = false;
    // Zero means no time-out. The read time-out bounds reading one request, header
    // and body, including the wait for it on a kept-alive connection; the write
    // time-out bounds the rest, from the end of the request through the handler to
    // the last byte of the answer. A connection that runs over is closed.
    std::chrono::seconds read_timeout{0};
    std::chrono::seconds write_timeout{0};
    // Empty: reports go to standard error, one line each.
    ErrorLog error_log;
    // Called once with the port every worker listens on (the chosen one when the
    // address asked for port 0), on the calling thread, after listening started and
    // before the first request is served.
    std::function<void(unsigned short port)> on_listening;
    // A listening socket to serve on instead of opening one on address (one handed
    // down by a graceful restart): every worker accepts on a copy of it, and the caller
    // keeps its own. address still names it in failure texts.
    int listen_fd = -1;
    // When given, a drain asked for through it ends serving (see Shutdown::begin).
    Shutdown* shutdown = nullptr;
};

// Listens on options.address and serves until listening or serving fails; returns
// the failure's text in the platform's words, for example
// "listen tcp :8080: bind: address already in use". Never returns while serving works,
// except after a drain through options.shutdown: then the text is empty.
// Worker threads: one per CPU in the process's affinity mask, each with its own
// listening socket on the same port (the kernel spreads connections); a connection
// stays on one worker. The address: "host:port" with a literal address or a host
// name (its first IPv4 address, else its first one); an empty host listens on every
// interface of both families (IPv4 alone where IPv6 is unavailable); tcp4_only keeps
// to IPv4. Failures read "listen tcp <addr>: bind: <reason>", "listen tcp: address
// <address>: missing port in address", "accept tcp <addr>: accept4: <reason>".
//
// Connections are persistent (HTTP/1.1, and HTTP/1.2 to 1.9 served as 1.1, unless
// "Connection: close"; HTTP/1.0 only when asked and the answer's length is known);
// pipelined requests are answered in order; "Expect: 100-continue" is answered before
// the body is read. A connection waiting for its next request holds no read buffer.
// Requests the handler never sees, each answered as text/plain with "Connection:
// close" and then closed: a malformed request line, field or chunk (bare CR or LF,
// a blank before a colon, a control byte in a chunk extension, a chunk size past 64
// bits), a bad target or one whose authority is no host and port, Content-Length
// beside Transfer-Encoding, conflicting lengths, Transfer-Encoding in HTTP/1.0, a
// chunk line or trailer past 1 MiB (400, body "400 Bad Request"); a missing,
// repeated or malformed Host, a folded field value (400, body "400 Bad Request:
// <reason>"); a header section over 1 MiB (431); a body over 65 MiB (413); a transfer
// coding other than chunked (501). Trailer fields are dropped.
std::string listen_and_serve(const ServerOptions& options, Handler handler);

}  // namespace rookery::http
