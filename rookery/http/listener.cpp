/*
 * Turns a listen address text into an endpoint, opens and binds acceptors, and runs the accept
 * loop that hands each connection to a ConnectionStart. Setup runs in order:
 * resolve_listen_address, then check_port_free probes the port, then open_acceptor binds the real
 * socket; open_listening_socket does all three and gives up the descriptor. Listener runs one
 * worker's accept loop: it backs off on temporary errors, reports other failures through
 * on_failure, and drain closes the acceptor and tells each live session to drain.
 */
#include "rookery/http/listener.hpp"

#include <boost/asio/ip/v6_only.hpp>
#include <charconv>

#include "rookery/http/listen_socket.hpp"

namespace rookery::http {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

std::string address_failure(std::string_view network, std::string_view address,
                            std::string_view reason) {
    std::string out = "listen ";
    out.append(network);
    out.append(": address ");
    out.append(address);
    out.append(": ");
    out.append(reason);
    return out;
}

// A wildcard address shows only the port (":8080"); an IPv6 address goes in brackets
// ("[::1]:8080") so the port's colon stays unambiguous.
std::string show(const tcp::endpoint& e, bool wildcard) {
    std::string port = std::to_string(e.port());
    if (wildcard) return ":" + port;
    if (e.address().is_v6()) return "[" + e.address().to_string() + "]:" + port;
    return e.address().to_string() + ":" + port;
}

// A throwaway IPv6 socket: if none can be opened, an empty host falls back to the IPv4 wildcard.
bool ipv6_available() {
    asio::io_context ioc;
    tcp::socket probe(ioc);
    boost::system::error_code ec;
    probe.open(tcp::v6(), ec);
    return !ec;
}


}  // namespace

std::string error_text(const boost::system::error_code& ec) {
    // Lowers the first letter unless the second is also upper case, so "Address already in use"
    // becomes "address already in use" while a leading acronym stays.
    std::string text = ec.message();
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
        !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] + 32);
    return text;
}

std::optional<std::string> resolve_listen_address(std::string_view address,
                                                  std::string_view network, ListenAddress& out) {
    const bool v4_only = network == "tcp4";
    std::string_view host, port;
    // Bracketed form: "[::1]:8080" gives host "::1" and port "8080"; a ']' not followed by ':'
    // means no port.
    if (!address.empty() && address.front() == '[') {
        std::size_t close = address.find(']');
        if (close == std::string_view::npos)
            return address_failure(network, address, "missing ']' in address");
        if (close + 1 >= address.size() || address[close + 1] != ':')
            return address_failure(network, address, "missing port in address");
        host = address.substr(1, close - 1);
        port = address.substr(close + 2);
    } else {
        // The last colon splits host from port, so "example.org:80" works, while an unbracketed
        // IPv6 literal such as "::1:80" leaves colons in the host and is refused.
        std::size_t colon = address.rfind(':');
        if (colon == std::string_view::npos)
            return address_failure(network, address, "missing port in address");
        host = address.substr(0, colon);
        port = address.substr(colon + 1);
        if (host.find(':') != std::string_view::npos)
            return address_failure(network, address, "too many colons in address");
    }

    unsigned port_number = 0;
    // An empty port, as in "localhost:", leaves port_number at 0, which asks the system for a free
    // port.
    if (!port.empty()) {
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), port_number);
        if (ec == std::errc{} && end == port.data() + port.size()) {
            // Digits that parse but exceed 65535, such as "70000", are refused rather than
            // truncated.
            if (port_number > 65535) return address_failure(network, address, "invalid port");
        } else {
            // A service name such as "http".
            asio::io_context ioc;
            tcp::resolver resolver(ioc);
            boost::system::error_code rec;
            auto results =
                resolver.resolve(std::string_view{}, port,
                                 tcp::resolver::passive | tcp::resolver::numeric_host, rec);
            if (rec || results.empty())
                return "listen " + std::string(network) + ": lookup " + std::string(network) + "/" +
                       std::string(port) + ": unknown port";
            port_number = results.begin()->endpoint().port();
        }
    }
    const auto p = static_cast<unsigned short>(port_number);

    // An empty host means every address: the IPv6 wildcard, also taking IPv4, when IPv6 works and
    // the network is not "tcp4"; otherwise the IPv4 wildcard.
    if (host.empty()) {
        out.dual_stack = !v4_only && ipv6_available();
        out.endpoint = tcp::endpoint(out.dual_stack ? tcp::v6() : tcp::v4(), p);
        out.shown = show(out.endpoint, true);
        return std::nullopt;
    }

    out.dual_stack = false;
    boost::system::error_code ec;
    // A literal address is used as is, with no lookup; under "tcp4" an IPv6 literal is refused.
    auto literal = asio::ip::make_address(std::string(host), ec);
    if (!ec) {
        if (v4_only && !literal.is_v4())
            return address_failure(network, host, "no suitable address found");
        out.endpoint = tcp::endpoint(literal, p);
        out.shown = show(out.endpoint, false);
        return std::nullopt;
    }

    asio::io_context ioc;
    tcp::resolver resolver(ioc);
    auto results = resolver.resolve(host, std::string_view{}, ec);
    if (ec || results.empty())
        return "listen " + std::string(network) + ": lookup " + std::string(host) +
               ": no such host";
    // Like the standard server, one address of the name: its first IPv4 one if any.
    std::optional<asio::ip::address> chosen;
    for (const auto& r : results)
        if (r.endpoint().address().is_v4()) {
            chosen = r.endpoint().address();
            break;
        }
    // With no IPv4 address among the results, the first result is taken unless the network is
    // "tcp4".
    if (!chosen && !v4_only) chosen = results.begin()->endpoint().address();
    if (!chosen) return address_failure(network, host, "no suitable address found");
    out.endpoint = tcp::endpoint(*chosen, p);
    out.shown = show(out.endpoint, false);
    return std::nullopt;
}

std::optional<std::string> open_acceptor(tcp::acceptor& acceptor, const ListenAddress& where,
                                         std::string_view network) {
    // Each step (socket, setsockopt, bind, listen) stops at the first error, and the text names
    // that step.
    auto failure = [&](std::string_view op, const boost::system::error_code& ec) {
        return "listen " + std::string(network) + " " + where.shown + ": " + std::string(op) +
               ": " + error_text(ec);
    };
    boost::system::error_code ec;
    acceptor.open(where.endpoint.protocol(), ec);
    if (ec) return failure("socket", ec);
    set_listen_options(acceptor, ec);
    // Clearing v6_only lets the IPv6 wildcard socket accept IPv4 connections too.
    if (!ec && where.dual_stack) acceptor.set_option(asio::ip::v6_only(false), ec);
    if (ec) return failure("setsockopt", ec);
    acceptor.bind(where.endpoint, ec);
    if (ec) return failure("bind", ec);
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return failure("listen", ec);
    return std::nullopt;
}

std::optional<std::string> open_listening_socket(std::string_view address, std::string_view network,
                                                 int& fd, std::string& shown) {
    ListenAddress where;
    if (auto failure = resolve_listen_address(address, network, where)) return failure;
    asio::io_context ioc;
    if (auto failure = check_port_free(ioc, where, network)) return failure;
    tcp::acceptor acceptor(ioc);
    if (auto failure = open_acceptor(acceptor, where, network)) return failure;
    shown = where.shown;
    // release() hands the descriptor to the caller, so neither the acceptor's destructor nor the
    // io_context closes it; the caller owns fd from here.
    fd = acceptor.release();
    return std::nullopt;
}

std::optional<std::string> check_port_free(asio::io_context& ioc, const ListenAddress& where,
                                           std::string_view network) {
    if (where.endpoint.port() == 0) return std::nullopt;  // the system picks a free one
    // Bound without SO_REUSEPORT, the probe fails wherever anyone listens already.
    tcp::acceptor probe(ioc);
    boost::system::error_code ec;
    probe.open(where.endpoint.protocol(), ec);
    if (!ec) set_probe_options(probe, ec);
    if (!ec && where.dual_stack) probe.set_option(asio::ip::v6_only(false), ec);
    if (ec)
        return "listen " + std::string(network) + " " + where.shown + ": socket: " + error_text(ec);
    // The probe is closed when it leaves scope, so the port is free again for the listener that
    // binds right after.
    probe.bind(where.endpoint, ec);
    if (ec)
        return "listen " + std::string(network) + " " + where.shown + ": bind: " + error_text(ec);
    return std::nullopt;
}

Listener::Listener(tcp::acceptor& acceptor, const SessionConfig& config, ConnectionStart start,
                   std::string shown, std::string_view network,
                   std::function<void(std::string)> on_failure)
    : acceptor_(acceptor),
      backoff_(acceptor.get_executor()),
      config_(config),
      start_(std::move(start)),
      shown_(std::move(shown)),
      network_(network),
      on_failure_(std::move(on_failure)) {}

void Listener::start() { do_accept(); }

// Stops both ways a new accept can begin, the pending accept and a retry waiting on backoff_, then
// records draining and idle_grace in the set shared with this worker's sessions before telling
// each one to drain.
void Listener::drain(std::chrono::steady_clock::duration idle_grace) {
    boost::system::error_code ignored;
    acceptor_.close(ignored);  // the pending accept ends with operation_aborted
    backoff_.cancel();
    sessions_->draining = true;
    sessions_->idle_grace = idle_grace;
    // A copy: a session may end, and leave the set, while it is told.
    std::vector<DrainableSession*> members(sessions_->members.begin(), sessions_->members.end());
    for (DrainableSession* s : members) s->drain();
}

void Listener::do_accept() {
    // async_accept fills peer_ before the handler runs, and the next accept starts only after
    // start_ returns, so peer_ always matches the socket being handed over.
    acceptor_.async_accept(peer_, [this](boost::system::error_code ec, tcp::socket socket) {
        on_accept(ec, std::move(socket));
    });
}

void Listener::on_accept(boost::system::error_code ec, tcp::socket socket) {
    if (!ec) {
        // A success resets the backoff, so the next temporary error waits 5 ms again.
        delay_ = std::chrono::milliseconds(0);
        boost::system::error_code ignored;
        // Answers leave in one write; Nagle would hold the next one back for the ACK.
        socket.set_option(tcp::no_delay(true), ignored);
        start_(std::move(socket), peer_, config_, sessions_);
        return do_accept();
    }
    if (ec == asio::error::operation_aborted) return;  // the worker is stopping
    if (ec == asio::error::connection_aborted)
        return do_accept();  // the client gave up while queued: nothing to report
    if (is_temporary_accept_error(ec)) {
        // The delay starts at 5 ms, doubles, and caps at 1 s: 5, 10, 20, ..., 640, then 1000 ms.
        delay_ = delay_.count() == 0 ? std::chrono::milliseconds(5)
                                     : std::min(delay_ * 2, std::chrono::milliseconds(1000));
        std::string shown_delay =
            delay_.count() >= 1000 ? "1s" : std::to_string(delay_.count()) + "ms";
        config_.error_log("http: Accept error: accept " + network_ + " " + shown_ +
                          ": accept4: " + error_text(ec) + "; retrying in " + shown_delay);
        backoff_.expires_after(delay_);
        // A cancelled wait, as drain causes, starts no further accept.
        backoff_.async_wait([this](boost::system::error_code wec) {
            if (!wec) do_accept();
        });
        return;
    }
    // Any other error ends this worker's accept loop: no further accept starts, and the failure
    // text goes to on_failure_.
    on_failure_("accept " + network_ + " " + shown_ + ": accept4: " + error_text(ec));
}

}  // namespace rookery::http
