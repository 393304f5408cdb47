/*
 * Opens listening sockets (TCP, Unix-domain, or one inherited on standard input) and runs the
 * FastCGI server on them. serve() duplicates the listener once per CPU into a Worker that holds
 * its own single-threaded io_context and Acceptor. It runs each io_context on its own thread, then
 * waits on a condition variable until the first failure arrives through on_failure. It then stops
 * every worker, joins the threads and returns that failure's text. Acceptors hand each accepted
 * socket to a new Connection and retry temporary accept errors with a doubling backoff.
 */
#include "rookery/fcgi/server.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "rookery/fcgi/connection.hpp"
#include "rookery/http/cpu_count.hpp"
#include "rookery/http/listener.hpp"

namespace rookery::fcgi {

namespace asio = boost::asio;
using generic = asio::generic::stream_protocol;

namespace {

// Must be called right after the failing system call, before anything else can change errno.
boost::system::error_code last_error() {
    return boost::system::error_code(errno, boost::system::system_category());
}

// Accepts on one worker's copy of the listening socket.
class Acceptor {
  public:
    // The acceptor adopts fd and closes it when destroyed. config is held by reference, so it must
    // outlive the acceptor; serve() keeps it alive on its stack until every thread is joined.
    Acceptor(asio::io_context& ioc, int fd, int family, const ConnectionConfig& config,
             std::string shown, std::function<void(std::string)> on_failure)
        : acceptor_(ioc, generic(family, SOCK_STREAM), fd),
          family_(family),
          backoff_(ioc),
          config_(config),
          shown_(std::move(shown)),
          on_failure_(std::move(on_failure)) {}

    // Only one accept is pending at a time, and each completion queues the next.
    void start() { do_accept(); }

  private:
    void do_accept() {
        acceptor_.async_accept([this](boost::system::error_code ec, generic::socket socket) {
            on_accept(ec, std::move(socket));
        });
    }

    void on_accept(boost::system::error_code ec, generic::socket socket) {
        if (!ec) {
            // A successful accept resets the backoff, so the next temporary error starts again at
            // 5 ms.
            delay_ = std::chrono::milliseconds(0);
            // Nagle's algorithm is turned off only for IP sockets, because Unix-domain sockets
            // have no such option; a failure to set it is ignored.
            if (family_ != AF_UNIX) {
                boost::system::error_code ignored;
                socket.set_option(asio::ip::tcp::no_delay(true), ignored);
            }
            // The acceptor keeps no pointer to the connection, so the connection's lifetime is
            // left to the shared_ptr.
            std::make_shared<Connection>(std::move(socket), config_)->start();
            return do_accept();
        }
        // Cancelling or closing the acceptor ends accepting without any report.
        if (ec == asio::error::operation_aborted) return;
        // A peer that went away before it could be accepted is no failure of the listener, so
        // accepting goes on at once.
        if (ec == asio::error::connection_aborted) return do_accept();
        if (http::is_temporary_accept_error(ec)) {
            // The delay runs 5, 10, 20, ... 640 ms, then stays at the 1000 ms cap.
            delay_ = delay_.count() == 0 ? std::chrono::milliseconds(5)
                                         : std::min(delay_ * 2, std::chrono::milliseconds(1000));
            config_.error_log("fcgi: accept error: accept " + shown_ + ": accept4: " +
                              http::error_text(ec) + "; retrying in " +
                              std::to_string(delay_.count()) + "ms");
            backoff_.expires_after(delay_);
            // A cancelled wait stops the retry loop silently.
            backoff_.async_wait([this](boost::system::error_code wec) {
                if (!wec) do_accept();
            });
            return;
        }
        // Any other error ends the whole server: serve() wakes, stops every worker and returns
        // this text.
        on_failure_("accept " + shown_ + ": accept4: " + http::error_text(ec));
    }

    // Uses the generic stream protocol, so one acceptor type serves both TCP and Unix-domain
    // descriptors.
    asio::basic_socket_acceptor<generic> acceptor_;
    int family_;
    asio::steady_timer backoff_;
    const ConnectionConfig& config_;
    std::string shown_;
    std::function<void(std::string)> on_failure_;
    std::chrono::milliseconds delay_{0};
};

struct Worker {
    // Concurrency hint 1: only one thread ever runs this context.
    asio::io_context ioc{1};
    std::unique_ptr<Acceptor> acceptor;
};

// The line and its newline go out in one fwrite call, which stdio locks as a unit, so lines from
// different worker threads do not mix.
void log_to_stderr(std::string_view message) {
    std::string line(message);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

// out.shown is set only on success, with "tcp " in front of the address text.
std::optional<std::string> listen_tcp(const std::string& address, Listening& out) {
    std::string shown;
    if (auto failure = http::open_listening_socket(address, "tcp", out.fd, shown)) return failure;
    out.shown = "tcp " + shown;
    return std::nullopt;
}

std::optional<std::string> listen_unix(const std::string& path, Listening& out) {
    // Every failure text takes the form "listen unix <path>: <operation>: <error>".
    const std::string shown = "unix " + path;
    auto failure = [&](std::string_view op, boost::system::error_code ec) {
        return "listen " + shown + ": " + std::string(op) + ": " + http::error_text(ec);
    };
    struct stat st {};
    // Only a socket is ours to replace: a file of another kind at that path is someone's
    // data, and a mistyped setting must not delete it.
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && ::unlink(path.c_str()) != 0)
        return failure("unlink", last_error());
    // The io_context is needed only to build the acceptor; release() below hands the descriptor
    // out before both are destroyed.
    asio::io_context ioc;
    asio::local::stream_protocol::acceptor acceptor(ioc);
    boost::system::error_code ec;
    acceptor.open(asio::local::stream_protocol(), ec);
    if (ec) return failure("socket", ec);
    acceptor.bind(asio::local::stream_protocol::endpoint(path), ec);
    if (ec) return failure("bind", ec);
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return failure("listen", ec);
    out.shown = shown;
    // After release() the acceptor no longer owns the descriptor, so its destructor leaves it open
    // for the caller.
    out.fd = acceptor.release();
    return std::nullopt;
}

std::optional<std::string> listen_stdin(Listening& out) {
    int listening = 0;
    socklen_t size = sizeof listening;
    // Fails with "socket operation on non-socket" when standard input is not a socket.
    if (::getsockopt(STDIN_FILENO, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0)
        return http::error_text(last_error());
    if (!listening) return http::error_text(asio::error::not_connected);
    sockaddr_storage name{};
    socklen_t name_size = sizeof name;
    std::string shown = "standard input";
    // Only a Unix-domain name is shown; a TCP or unnamed socket keeps "standard input".
    if (::getsockname(STDIN_FILENO, reinterpret_cast<sockaddr*>(&name), &name_size) == 0 &&
        name.ss_family == AF_UNIX)
        shown = std::string("unix ") + reinterpret_cast<sockaddr_un*>(&name)->sun_path;
    // A copy, so that standard input itself stays what it was.
    out.fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    // The copy is numbered 3 or higher and is closed on exec.
    if (out.fd < 0) return http::error_text(last_error());
    out.shown = shown;
    return std::nullopt;
}

// listener is taken over: its descriptor is closed on every return path, after being copied for
// the workers.
std::string serve(Listening listener, http::Handler handler, http::ErrorLog error_log) {
    sockaddr_storage name{};
    socklen_t name_size = sizeof name;
    // The socket's address family tells each Acceptor whether to build its generic protocol as TCP
    // or Unix-domain.
    if (::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&name), &name_size) != 0) {
        std::string text = http::error_text(last_error());
        if (listener.fd >= 0) ::close(listener.fd);
        return text;
    }
    ConnectionConfig config;
    config.handler = std::move(handler);
    // An empty log is replaced, so the connections can always call error_log.
    config.error_log = error_log ? std::move(error_log) : http::ErrorLog(log_to_stderr);

    std::mutex mutex;
    std::condition_variable raised;
    std::optional<std::string> failure;
    // The first failure wins and later ones are dropped. It is called both from worker threads and
    // from this thread; notify_all wakes the wait below.
    auto on_failure = [&](std::string text) {
        std::lock_guard lock(mutex);
        if (!failure) failure = std::move(text);
        raised.notify_all();
    };

    std::vector<std::unique_ptr<Worker>> workers;
    // One worker per CPU.
    const unsigned count = http::cpu_count();
    for (unsigned i = 0; i < count; ++i) {
        // Each worker gets its own descriptor, numbered 3 or higher and closed on exec. If a copy
        // fails, the failure is recorded; the workers already made still run, but serve() returns
        // as soon as the wait below sees the failure.
        int fd = ::fcntl(listener.fd, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) {
            on_failure(http::error_text(last_error()));
            break;
        }
        auto w = std::make_unique<Worker>();
        // on_failure captures serve()'s locals by reference, which stay valid because serve()
        // returns only after every thread is joined.
        w->acceptor = std::make_unique<Acceptor>(w->ioc, fd, name.ss_family, config,
                                                 listener.shown, on_failure);
        w->acceptor->start();
        workers.push_back(std::move(w));
    }
    ::close(listener.fd);

    // Threads start only after every acceptor has queued its first accept.
    std::vector<std::thread> threads;
    for (auto& w : workers)
        threads.emplace_back([&on_failure, ioc = &w->ioc] {
            try {
                // An exception that escapes a handler is reported as the server's failure instead
                // of ending the program.
                ioc->run();
            } catch (const std::exception& e) {
                on_failure(std::string("fcgi: serve: ") + e.what());
            }
        });
    std::string text;
    {
        std::unique_lock lock(mutex);
        // The predicate covers a failure raised before the wait began, as well as spurious
        // wakeups.
        raised.wait(lock, [&] { return failure.has_value(); });
        text = *failure;
    }
    // Stopping every context makes each run() return, so the joins finish. The workers, and the
    // descriptors they hold, are destroyed only after this function returns.
    for (auto& w : workers) w->ioc.stop();
    for (auto& t : threads) t.join();
    return text;
}

}  // namespace rookery::fcgi
