#include "rookery/http/server.hpp"


#include <boost/asio/post.hpp>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "rookery/http/connection_start.hpp"
#include "rookery/http/cpu_count.hpp"
#include "rookery/http/listener.hpp"
#include "rookery/http/session.hpp"

namespace rookery::http {

namespace asio = boost::asio;

namespace {

// Each worker owns its io_context and socket: nothing on the request path is shared
// between threads.
struct Worker {
    // One thread runs it and only that thread starts I/O on its sockets, so the
    // reactor's per-socket locking can go; the scheduler keeps its lock because
    // stop() comes from the thread that waits for a failure.
    asio::io_context ioc{BOOST_ASIO_CONCURRENCY_HINT_UNSAFE_IO};
    asio::ip::tcp::acceptor acceptor{ioc};
    std::unique_ptr<Listener> listener;
};

// The first failure of any worker, or the drain, which ends serving.
struct Failure {
    std::mutex mutex;
    std::condition_variable raised;
    std::optional<std::string> text;
    bool drain = false;

    void raise(std::string t) {
        std::lock_guard lock(mutex);
        if (!text) text = std::move(t);
        raised.notify_all();
    }
    void raise_drain() {
        std::lock_guard lock(mutex);
        drain = true;
        raised.notify_all();
    }
};

// Gives every worker a copy of a listening socket that was opened elsewhere.
std::optional<std::string> adopt_listener(std::vector<std::unique_ptr<Worker>>& workers, int fd,
                                          const ListenAddress& where, std::string_view network,
                                          unsigned count) {
    auto failure = [&](const boost::system::error_code& ec) {
        return "listen " + std::string(network) + " " + where.shown + ": " + error_text(ec);
    };
    std::vector<int> copies;
    bool is_v6 = false;
    if (auto ec = copy_listening_socket(fd, count, copies, is_v6)) return failure(ec);
    const auto protocol = is_v6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4();
    for (std::size_t i = 0; i < copies.size(); ++i) {
        auto w = std::make_unique<Worker>();
        boost::system::error_code ec;
        w->acceptor.assign(protocol, copies[i], ec);
        if (ec) {
            // The copies not yet owned by an acceptor are closed with a socket of their own.
            for (std::size_t j = i; j < copies.size(); ++j) {
                asio::ip::tcp::socket orphan(w->ioc);
                boost::system::error_code ignored;  // closing is all that is wanted of it
                orphan.assign(protocol, copies[j], ignored);
            }
            return failure(ec);
        }
        workers.push_back(std::move(w));
    }
    return std::nullopt;
}

void log_to_stderr(std::string_view message) {
    std::string line(message);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

void start_plain_session(asio::ip::tcp::socket socket, const asio::ip::tcp::endpoint& peer,
                         const SessionConfig& config, const std::shared_ptr<SessionSet>& sessions) {
    std::make_shared<PlainSession>(std::move(socket), config, sessions)
        ->start(format_remote_addr(peer));
}

std::string listen_and_serve(const ServerOptions& options, Handler handler) {
    return listen_and_serve(options, std::move(handler), start_plain_session);
}

std::string listen_and_serve(const ServerOptions& options, Handler handler, ConnectionStart start) {
    const std::string network = options.tcp4_only ? "tcp4" : "tcp";
    // The "http" service port for an empty address; a tcp4 listener on an empty
    // address takes a port the system picks.
    std::string address = options.address;
    if (address.empty() && !options.tcp4_only)
        address = ":80";
    else if (address.empty())
        address = ":0";
    ListenAddress where;
    if (auto failure = resolve_listen_address(address, network, where)) return *failure;

    SessionConfig config;
    config.handler = std::move(handler);
    config.error_log = options.error_log ? options.error_log : ErrorLog(log_to_stderr);
    config.read_timeout = options.read_timeout;
    config.write_timeout = options.write_timeout;

    const unsigned count = options.workers != 0 ? options.workers : listen_workers();
    std::vector<std::unique_ptr<Worker>> workers;
    if (options.listen_fd >= 0) {
        if (auto failure = adopt_listener(workers, options.listen_fd, where, network, count))
            return *failure;
        where.endpoint.port(workers.front()->acceptor.local_endpoint().port());
    } else {
        asio::io_context probe_ioc;
        if (auto failure = check_port_free(probe_ioc, where, network)) return *failure;
    }
    for (unsigned i = options.listen_fd >= 0 ? count : 0; i < count; ++i) {
        auto w = std::make_unique<Worker>();
        if (auto failure = open_acceptor(w->acceptor, where, network)) return *failure;
        // Port 0: the first socket gets a port from the system, the others join it.
        if (i == 0 && where.endpoint.port() == 0) {
            where.endpoint.port(w->acceptor.local_endpoint().port());
            where.shown.resize(where.shown.size() - 1);  // drop the "0"
            where.shown.append(std::to_string(where.endpoint.port()));
        }
        workers.push_back(std::move(w));
    }

    Failure failure;
    ShutdownWatch watch(options.shutdown, [&failure] { failure.raise_drain(); });
    for (auto& w : workers) {
        w->listener =
            std::make_unique<Listener>(w->acceptor, config, start, where.shown, network,
                                       [&failure](std::string t) { failure.raise(std::move(t)); });
        w->listener->start();
    }
    if (options.on_listening) options.on_listening(where.endpoint.port());

    std::vector<std::thread> threads;
    threads.reserve(workers.size());
    for (auto& w : workers) {
        threads.emplace_back([&failure, ioc = &w->ioc] {
            try {
                ioc->run();
            } catch (const std::exception& e) {
                failure.raise(std::string("http: serve: ") + e.what());
            }
        });
    }
    std::string text;
    bool drain = false;
    {
        std::unique_lock lock(failure.mutex);
        failure.raised.wait(lock, [&] { return failure.text.has_value() || failure.drain; });
        if (failure.text)
            text = *failure.text;
        else
            drain = true;
    }
    if (drain) {
        const auto [limit, idle_grace] = *watch.asked();
        for (auto& w : workers)
            asio::post(w->ioc, [l = w->listener.get(), grace = idle_grace] { l->drain(grace); });
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // Sessions end on their own threads; a short poll keeps their path free of
        // any notification.
        while (config.live.load(std::memory_order_acquire) > 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (auto& w : workers) w->ioc.stop();
    for (auto& t : threads) t.join();
    return text;
}

}  // namespace rookery::http
