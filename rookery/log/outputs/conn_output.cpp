/*
 * Sends log lines to a network peer over TCP, UDP or a Unix stream socket. apply_options checks
 * the options and starts the background sender with a send function; write filters by level,
 * prefixes the time header and pushes the line. All socket work happens in Link on the sender's
 * thread, each step bounded by the output's timeout. A connection is kept between lines and
 * dialled again after a failure, or for every line under reconnectOnMsg.
 */
#include "rookery/log/outputs/conn_output.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/write.hpp>
#include <variant>

#include "rookery/fmt/printf.hpp"
#include "rookery/log/outputs/option_reader.hpp"
#include "rookery/log/time_header.hpp"

namespace rookery::log::outputs {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;
using unix_stream = asio::local::stream_protocol;

// Beyond this many waiting lines, push drops the line and returns an error.
constexpr std::size_t queue_capacity = 10000;

bool is_known_network(const std::string& net) {
    for (const char* known : {"tcp", "tcp4", "tcp6", "udp", "udp4", "udp6", "unix"})
        if (net == known) return true;
    return false;
}

// "host:port" or "[v6]:port" into host and port.
std::pair<std::string, std::string> split_host_port(const std::string& addr) {
    // The last colon splits, so "[::1]:514" gives host "::1" and port "514"; an address with no
    // colon gives an empty port.
    const auto colon = addr.rfind(':');
    if (colon == std::string::npos) return {addr, ""};
    std::string host = addr.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return {host, addr.substr(colon + 1)};
}

template <class Protocol>
bool wanted_family(const std::string& net, const typename Protocol::endpoint& endpoint) {
    // "tcp4" and "udp4" keep only IPv4 endpoints, "tcp6" and "udp6" only IPv6, and the other names
    // keep all.
    if (net.ends_with('4')) return endpoint.address().is_v4();
    if (net.ends_with('6')) return endpoint.address().is_v6();
    return true;
}

}  // namespace

struct ConnOutput::Link {
    explicit Link(std::chrono::milliseconds timeout) : timeout(timeout) {}

    std::chrono::milliseconds timeout;
    asio::io_context io;
    // Index 0 (monostate) means no connection; replacing the alternative destroys, and so closes,
    // the previous socket.
    std::variant<std::monostate, tcp::socket, udp::socket, unix_stream::socket> socket;
    bool reconnect_pending = false;

    bool connected() const { return socket.index() != 0; }
    void disconnect() { socket.emplace<std::monostate>(); }

    // Runs the operations started on io until they end or the deadline passes;
    // at the deadline cancel() (by default: closing the socket) ends them with
    // an error.
    template <class Cancel>
    void run_until(std::chrono::steady_clock::time_point deadline, Cancel cancel) {
        // restart is needed because io is left stopped by the previous run.
        io.restart();
        io.run_until(deadline);
        // If work remains at the deadline, it is cancelled and io runs to completion, so each
        // handler, which writes to the caller's locals, finishes before those locals go away.
        if (!io.stopped()) {
            cancel();
            io.restart();
            io.run();
        }
    }

    void run_until(std::chrono::steady_clock::time_point deadline) {
        run_until(deadline, [this] {
            std::visit(
                [](auto& s) {
                    if constexpr (!std::is_same_v<std::decay_t<decltype(s)>, std::monostate>) {
                        error_code ignored;  // the socket is given up anyway
                        s.close(ignored);
                    }
                },
                socket);
        });
    }

    template <class Protocol>
    error_code connect_ip(const ConnOptions& o, std::chrono::steady_clock::time_point deadline) {
        const auto [host, port] = split_host_port(o.addr);
        typename Protocol::resolver resolver(io);
        error_code ec = asio::error::timed_out;
        typename Protocol::resolver::results_type results;
        resolver.async_resolve(host, port, [&](error_code e, auto r) {
            ec = e;
            results = std::move(r);
        });
        run_until(deadline, [&resolver] { resolver.cancel(); });
        if (ec) return ec;
        std::vector<typename Protocol::endpoint> endpoints;
        // The resolver may return both address families; only the wanted family is kept.
        for (const auto& entry : results)
            if (wanted_family<Protocol>(o.net, entry.endpoint()))
                endpoints.push_back(entry.endpoint());
        // No address of the requested family counts as host not found.
        if (endpoints.empty()) return asio::error::host_not_found;
        auto& s = socket.template emplace<typename Protocol::socket>(io);
        ec = asio::error::timed_out;
        // async_connect tries the endpoints in order and stops at the first that accepts.
        asio::async_connect(s, endpoints, [&](error_code e, const auto&) { ec = e; });
        run_until(deadline);
        return ec;
    }

    error_code connect(const ConnOptions& o, std::chrono::steady_clock::time_point deadline) {
        error_code ec;
        // For "unix" the addr option is the socket path.
        if (o.net == "unix") {
            auto& s = socket.emplace<unix_stream::socket>(io);
            ec = asio::error::timed_out;
            s.async_connect(unix_stream::endpoint(o.addr), [&](error_code e) { ec = e; });
            run_until(deadline);
        } else if (o.net.starts_with("udp")) {
            ec = connect_ip<udp>(o, deadline);
        } else {
            ec = connect_ip<tcp>(o, deadline);
        }
        // On failure the half-made socket is dropped, so the next line dials afresh.
        if (ec) disconnect();
        return ec;
    }

    error_code write(const std::string& line, std::chrono::steady_clock::time_point deadline) {
        error_code ec = asio::error::timed_out;
        std::visit(
            [&](auto& s) {
                using Socket = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<Socket, udp::socket>) {
                    // UDP sends each line as one datagram; streams use async_write, which
                    // completes only once the whole line is written.
                    s.async_send(asio::buffer(line), [&](error_code e, std::size_t) { ec = e; });
                } else if constexpr (!std::is_same_v<Socket, std::monostate>) {
                    asio::async_write(s, asio::buffer(line),
                                      [&](error_code e, std::size_t) { ec = e; });
                }
            },
            socket);
        run_until(deadline);
        return ec;
    }
};

ConnOutput::ConnOutput(std::chrono::milliseconds timeout)
    : link_(std::make_unique<Link>(timeout)), sender_("conn", queue_capacity) {}

// stop joins the sender thread before any member is destroyed, so the send function never uses a
// destroyed link or options.
ConnOutput::~ConnOutput() { sender_.stop(); }

std::optional<std::string> ConnOutput::apply_options(std::string_view text) {
    OptionReader reader(text);
    ConnOptions o;
    reader.text("net", o.net);
    reader.text("addr", o.addr);
    reader.boolean("reconnect", o.reconnect);
    reader.boolean("reconnectOnMsg", o.reconnect_on_msg);
    reader.integer("level", o.level);
    // Errors in reading the options are reported before the values are checked; net must be one of
    // the seven names and addr must not be empty.
    if (reader.error()) return reader.error();
    if (!is_known_network(o.net))
        return "option \"net\" names no network this output speaks: " + fmt::quote(o.net);
    if (o.addr.empty()) return "option \"addr\" is missing";
    options_ = o;
    // With "reconnect", the first line sent drops any connection and dials anew.
    link_->reconnect_pending = o.reconnect;
    // The send function runs only on the sender's one thread, so Link and options_ are used
    // without a lock.
    sender_.start([this](const std::string& line) -> std::optional<std::string> {
        Link& link = *link_;
        // One deadline bounds dial and write together: with a 2000 ms timeout, a dial taking 1500
        // ms leaves 500 ms for the write.
        const auto deadline = std::chrono::steady_clock::now() + link.timeout;
        if (link.reconnect_pending || options_.reconnect_on_msg) {
            link.reconnect_pending = false;
            link.disconnect();
        }
        const std::string peer = options_.net + " " + options_.addr;
        if (!link.connected()) {
            if (const auto ec = link.connect(options_, deadline))
                return "dial " + peer + ": " + ec.message();
        }
        const auto ec = link.write(line, deadline);
        // reconnectOnMsg gives each line its own connection; a failed write also closes it, so the
        // next line dials again.
        if (ec || options_.reconnect_on_msg) link.disconnect();
        if (ec) return "write " + peer + ": " + ec.message();
        return std::nullopt;
    });
    return std::nullopt;
}

std::optional<std::string> ConnOutput::write(std::chrono::system_clock::time_point moment,
                                             std::string_view body, Level level) {
    // Example: with "level" 3, warning (4) and less grave lines are dropped without an error,
    // while untagged lines (0) pass.
    if (static_cast<std::int64_t>(level) > options_.level) return std::nullopt;
    const auto header = time_header(moment);
    std::string line;
    line.reserve(header.size() + body.size() + 1);
    // The line is the time header, the body and one line feed.
    line.append(header.data(), header.size()).append(body).append("\n");
    // An error from a full or closed queue goes back to the logger, which reports it on standard
    // error.
    return sender_.push(std::move(line));
}

}  // namespace rookery::log::outputs
