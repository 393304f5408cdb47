#include "rookery/http/session.hpp"

#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>

#include "rookery/http/error.hpp"
#include "rookery/http/panic_report.hpp"
#include "rookery/http/serializer.hpp"

namespace rookery::http {

namespace asio = boost::asio;
namespace beast_http = boost::beast::http;

namespace {

// The standard server's default header limit: generous for any browser, yet it
// bounds what a client can make one connection hold before the body starts.
constexpr std::uint32_t header_limit = 1024 * 1024;
// A multipart form may hold 64 MiB in memory; the extra MiB is room for its part
// headers and boundaries, so such a form is not refused here first.
constexpr std::uint64_t body_limit = 65 * 1024 * 1024;
// Small enough that idle keep-alive connections stay cheap, big enough for the
// header of an ordinary request in one read.
constexpr std::size_t initial_read_size = 4096;
constexpr std::size_t idle_buffer_limit = 16 * 1024;
constexpr std::size_t idle_body_limit = 64 * 1024;
constexpr std::size_t idle_field_count = 64;
// How long a closing connection waits for the client to finish sending, so that
// unread input does not make the kernel reset the connection before the client has
// read the answer.
constexpr auto linger_time = std::chrono::milliseconds(500);

constexpr std::string_view continue_line = "HTTP/1.1 100 Continue\r\n\r\n";

void append_refusal(std::string& out, std::string_view status, std::string_view body) {
    out.append("HTTP/1.1 ");
    out.append(status);
    out.append("\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n");
    out.append(body);
}

}  // namespace

std::string format_remote_addr(const asio::ip::tcp::endpoint& peer) {
    asio::ip::address a = peer.address();
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    std::string out;
    if (a.is_v6()) {
        out.push_back('[');
        out.append(a.to_string());
        out.push_back(']');
    } else {
        out.append(a.to_string());
    }
    out.push_back(':');
    out.append(std::to_string(peer.port()));
    return out;
}

Session::Session(asio::ip::tcp::socket socket, const SessionConfig& config,
                 std::shared_ptr<SessionSet> sessions)
    : socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      config_(config),
      sessions_(std::move(sessions)) {
    config_.live.fetch_add(1, std::memory_order_relaxed);
    if (sessions_) sessions_->members.insert(this);
}

Session::~Session() {
    if (sessions_) sessions_->members.erase(this);
    config_.live.fetch_sub(1, std::memory_order_release);
}

void Session::drain() {
    if (idle_) arm_timer(sessions_->idle_grace);
}

bool Session::draining() const { return sessions_ && sessions_->draining; }

void Session::start() {
    error_code ec;
    auto peer = socket_.remote_endpoint(ec);
    if (ec) return close();  // the client left before we looked
    remote_addr_ = format_remote_addr(peer);
    detail::Committer::bind_error_log(writer_, &config_.error_log);
    begin_request();
}

void Session::begin_request() {
    writer_.reset();
    parser_.emplace(request_);
    // Limits are set here, before each read: a parser starts with Beast's defaults.
    parser_->header_limit(header_limit);
    parser_->body_limit(body_limit);
    parser_->eager(true);
    continue_sent_ = false;
    idle_ = buffer_.size() == 0;
    // The read time-out covers the whole request, header and body, and the idle wait
    // before it on a kept-alive connection.
    if (config_.read_timeout.count() > 0) arm_timer(config_.read_timeout);
    parse_buffered();
}

void Session::parse_buffered() {
    if (buffer_.size() > 0) {
        error_code ec;
        std::size_t used = parser_->put(buffer_.data(), ec);
        buffer_.consume(used);
        if (ec && ec != beast_http::error::need_more) return refuse(ec);
        if (parser_->is_done()) return serve();
    }
    if (parser_->is_header_done() && parser_->expects_continue() && !continue_sent_) {
        continue_sent_ = true;
        asio::async_write(socket_, asio::buffer(continue_line.data(), continue_line.size()),
                          [self = shared_from_this()](error_code ec, std::size_t n) {
                              self->on_continue_written(ec, n);
                          });
        return;
    }
    do_read();
}

void Session::on_continue_written(error_code ec, std::size_t) {
    if (ec) return close();
    do_read();
}

void Session::do_read() {
    std::size_t room = buffer_.capacity() - buffer_.size();
    std::size_t want = room >= 1024 ? room : std::max(initial_read_size, buffer_.size());
    socket_.async_read_some(
        buffer_.prepare(want),
        [self = shared_from_this()](error_code ec, std::size_t n) { self->on_read(ec, n); });
}

void Session::on_read(error_code ec, std::size_t n) {
    if (ec) return close();  // end of input, reset or time-out: no one to answer
    if (idle_ && draining()) {
        // The next request came within the drain's grace: it is served, under the read
        // time-out alone.
        if (config_.read_timeout.count() > 0)
            arm_timer(config_.read_timeout);
        else
            disarm_timer();
    }
    idle_ = false;
    buffer_.commit(n);
    parse_buffered();
}

void Session::serve() {
    // The write time-out starts once the request has been read, so the handler's time
    // counts towards it as the answer's.
    if (config_.write_timeout.count() > 0)
        arm_timer(config_.write_timeout);
    else
        disarm_timer();
    request_.remote_addr.assign(remote_addr_);
    try {
        config_.handler(request_, writer_);
    } catch (const std::exception& e) {
        config_.error_log(panic_report(remote_addr_, e.what()));
        return close();
    } catch (...) {
        config_.error_log(panic_report(remote_addr_, "unknown exception"));
        return close();
    }
    // While the server drains, each answer is the connection's last, so that the
    // client asks its next question of the server that takes over.
    RequestFacts facts{request_.method == "HEAD", request_.version,
                       request_.keep_alive && !draining()};
    keep_alive_ = detail::Committer::finish(writer_, facts, head_, out_);
    asio::async_write(
        socket_, std::span<const asio::const_buffer>(out_),
        [self = shared_from_this()](error_code ec, std::size_t n) { self->on_write(ec, n); });
}

void Session::on_write(error_code ec, std::size_t) {
    disarm_timer();
    writer_.reset();  // drops the references to shared content
    if (ec) return close();
    if (!keep_alive_) return close_gracefully();
    trim_for_idle();
    begin_request();
}

void Session::refuse(error_code ec) {
    head_.clear();
    if (ec == beast_http::error::header_limit)
        append_refusal(head_, "431 Request Header Fields Too Large",
                       "431 Request Header Fields Too Large");
    else if (ec == beast_http::error::body_limit)
        append_refusal(head_, "413 Request Entity Too Large", "413 Request Entity Too Large");
    else if (ec == error::unsupported_transfer_coding)
        // The coding is not echoed back: it is the client's text.
        append_refusal(head_, "501 Not Implemented", "Unsupported transfer encoding");
    else if (ec == error::unsupported_version)
        append_refusal(head_, "505 HTTP Version Not Supported: unsupported protocol version",
                       "505 HTTP Version Not Supported: unsupported protocol version");
    else if (ec == error::missing_host || ec == error::too_many_hosts) {
        std::string text = "400 Bad Request: " + ec.message();
        append_refusal(head_, text, text);
    } else
        append_refusal(head_, "400 Bad Request", "400 Bad Request");
    disarm_timer();
    if (config_.write_timeout.count() > 0) arm_timer(config_.write_timeout);
    asio::async_write(socket_, asio::buffer(head_),
                      [self = shared_from_this()](error_code ec2, std::size_t) {
                          self->disarm_timer();
                          if (ec2) return self->close();
                          self->close_gracefully();
                      });
}

void Session::close_gracefully() {
    error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);  // may be gone already
    buffer_.clear();
    arm_timer(linger_time);
    do_drain();
}

void Session::do_drain() {
    socket_.async_read_some(buffer_.prepare(initial_read_size),
                            [self = shared_from_this()](error_code ec, std::size_t) {
                                if (ec) return self->close();
                                self->do_drain();  // discarded: nothing more is answered
                            });
}

void Session::arm_timer(std::chrono::steady_clock::duration d) {
    timer_.expires_after(d);
    timer_.async_wait([self = shared_from_this()](error_code ec) { self->on_timer(ec); });
}

void Session::disarm_timer() {
    // Moving the expiry to the far future also marks a wait that already completed
    // as stale (on_timer checks it).
    timer_.expires_at(std::chrono::steady_clock::time_point::max());
}

void Session::on_timer(error_code ec) {
    if (ec == asio::error::operation_aborted) return;
    // A wait that completed just before the timer was moved on is stale.
    if (timer_.expiry() > std::chrono::steady_clock::now()) return;
    close();
}

void Session::close() {
    error_code ignored;
    disarm_timer();
    socket_.close(ignored);  // ends the pending operations; nothing to report
}

void Session::trim_for_idle() {
    // What a big request made grow is given back, so that a connection waiting for
    // its next request holds only what a small one needs.
    if (buffer_.size() == 0 && buffer_.capacity() > idle_buffer_limit) buffer_.shrink_to_fit();
    for (std::string* s :
         {&request_.body, &request_.target, &request_.path, &request_.raw_query, &request_.host})
        if (s->capacity() > idle_body_limit) std::string().swap(*s);
    std::size_t field_bytes = 0;
    for (const Field& f : request_.fields) field_bytes += f.name.capacity() + f.value.capacity();
    if (field_bytes > idle_body_limit || request_.fields.size() > idle_field_count)
        request_.fields = Fields();
}

}  // namespace rookery::http
