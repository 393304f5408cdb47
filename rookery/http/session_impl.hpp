#pragma once
// The definitions of Session<Stream>. Included only where a session is instantiated for
// a transport: rookery/http/session.cpp for TCP, rookery/tls for TLS.
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>

#include "rookery/http/error.hpp"
#include "rookery/http/panic_report.hpp"
#include "rookery/http/serializer.hpp"
#include "rookery/http/session.hpp"

namespace rookery::http {

namespace detail {

// The standard server's default header limit: generous for any browser, yet it
// bounds what a client can make one connection hold before the body starts.
inline constexpr std::uint32_t header_limit = 1024 * 1024;
// A multipart form may hold 64 MiB in memory; the extra MiB is room for its part
// headers and boundaries, so such a form is not refused here first.
inline constexpr std::uint64_t body_limit = 65 * 1024 * 1024;
inline constexpr std::size_t initial_read_size = read_block_size;
inline constexpr std::size_t idle_buffer_limit = 16 * 1024;
inline constexpr std::size_t idle_body_limit = 64 * 1024;
inline constexpr std::size_t idle_field_count = 64;
// How long a closing connection waits for the client to finish sending, so that
// unread input does not make the kernel reset the connection before the client has
// read the answer.
inline constexpr auto linger_time = std::chrono::milliseconds(500);

inline constexpr std::string_view continue_line = "HTTP/1.1 100 Continue\r\n\r\n";

inline void append_refusal(std::string& out, std::string_view status, std::string_view body) {
    out.append("HTTP/1.1 ");
    out.append(status);
    out.append("\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n");
    out.append(body);
}

}  // namespace detail

template <class Stream>
Session<Stream>::Session(Stream stream, const SessionConfig& config,
                         std::shared_ptr<SessionSet> sessions)
    : stream_(std::move(stream)),
      timer_(socket().get_executor()),
      config_(config),
      sessions_(std::move(sessions)) {
    config_.live.fetch_add(1, std::memory_order_relaxed);
    if (sessions_) sessions_->members.insert(this);
}

template <class Stream>
Session<Stream>::~Session() {
    if (sessions_) sessions_->members.erase(this);
    config_.live.fetch_sub(1, std::memory_order_release);
}

template <class Stream>
void Session<Stream>::drain() {
    if (idle_) arm_timer(sessions_->idle_grace);
}

template <class Stream>
bool Session<Stream>::draining() const {
    return sessions_ && sessions_->draining;
}

template <class Stream>
void Session<Stream>::start() {
    error_code ec;
    auto peer = socket().remote_endpoint(ec);
    if (ec) return close();  // the client left before we looked
    start(format_remote_addr(peer));
}

template <class Stream>
void Session<Stream>::start(std::string remote_addr) {
    remote_addr_ = std::move(remote_addr);
    request_.is_tls = Transport<Stream>::is_tls;
    detail::Committer::bind_error_log(writer_, &config_.error_log);
    begin_request();
}

template <class Stream>
void Session<Stream>::begin_request() {
    writer_.reset();
    parser_.emplace(request_);
    // Limits are set here, before each read: a parser starts with Beast's defaults.
    parser_->header_limit(detail::header_limit);
    parser_->body_limit(detail::body_limit);
    parser_->eager(true);
    continue_sent_ = false;
    idle_ = buffer_.size() == 0;
    // The read time-out covers the whole request, header and body, and the idle wait
    // before it on a kept-alive connection.
    if (config_.read_timeout.count() > 0) arm_timer(config_.read_timeout);
    parse_buffered();
}

template <class Stream>
void Session<Stream>::parse_buffered() {
    if (buffer_.size() > 0) {
        error_code ec;
        std::size_t used = parser_->put(buffer_.data(), ec);
        buffer_.consume(used);
        if (ec && ec != boost::beast::http::error::need_more) return refuse(ec);
        if (parser_->is_done()) return serve();
        // Beast bounds the header but not a chunk-size line or the trailer, which it
        // holds whole before it reads them: past the header's limit they are refused
        // rather than held without end.
        if (parser_->is_header_done() && buffer_.size() > detail::header_limit)
            return refuse(error::chunk_framing_too_long);
    }
    if (parser_->is_header_done() && parser_->expects_continue() && !continue_sent_) {
        continue_sent_ = true;
        boost::asio::async_write(
            stream_,
            boost::asio::buffer(detail::continue_line.data(), detail::continue_line.size()),
            [self = this->shared_from_this()](error_code ec, std::size_t n) {
                self->on_continue_written(ec, n);
            });
        return;
    }
    do_read();
}

template <class Stream>
void Session<Stream>::on_continue_written(error_code ec, std::size_t) {
    if (ec) return close();
    do_read();
}

template <class Stream>
void Session<Stream>::do_read() {
    if constexpr (Transport<Stream>::waits_without_buffer) {
        // Between requests with nothing of the next one there yet, the block goes
        // back to the worker while the connection waits, so that an idle connection
        // costs no buffer (nginx does the same). The reactor reports readiness by
        // edges, and one that came while no read was pending is gone: the look and
        // the wait happen in one step, so no edge falls between them. Input that is
        // there already takes the ordinary read, which never completes inline.
        if (idle_ && buffer_.size() == 0 && !Transport<Stream>::has_input_now(stream_)) {
            buffer_.shrink_to_fit();
            detail::park_answer_storage(head_, out_);
            Transport<Stream>::async_wait_input(
                stream_, [self = this->shared_from_this()](error_code ec) { self->on_input(ec); });
            return;
        }
    }
    std::size_t room = buffer_.capacity() - buffer_.size();
    std::size_t want = room >= 1024 ? room : std::max(detail::initial_read_size, buffer_.size());
    stream_.async_read_some(
        buffer_.prepare(want),
        [self = this->shared_from_this()](error_code ec, std::size_t n) { self->on_read(ec, n); });
}

template <class Stream>
void Session<Stream>::on_input(error_code ec) {
    if constexpr (Transport<Stream>::waits_without_buffer) {
        if (ec) return close();  // reset, time-out or shut down
        std::size_t n =
            Transport<Stream>::read_now(stream_, buffer_.prepare(detail::initial_read_size), ec);
        if (ec == boost::asio::error::would_block) return do_read();  // woken for nothing
        on_read(ec, n);
    }
}

template <class Stream>
void Session<Stream>::on_read(error_code ec, std::size_t n) {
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

template <class Stream>
void Session<Stream>::serve() {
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
    detail::take_answer_storage(head_, out_);
    RequestFacts facts{request_.method == "HEAD", request_.version,
                       request_.keep_alive && !draining()};
    keep_alive_ = detail::Committer::finish(writer_, facts, head_, out_);
    if (!keep_alive_) Transport<Stream>::end_after(stream_, boost::asio::buffer_size(out_));
    boost::asio::async_write(
        stream_, std::span<const boost::asio::const_buffer>(out_),
        [self = this->shared_from_this()](error_code ec, std::size_t n) { self->on_write(ec, n); });
}

template <class Stream>
void Session<Stream>::on_write(error_code ec, std::size_t) {
    disarm_timer();
    writer_.reset();  // drops the references to shared content
    if (ec) return close();
    if (!keep_alive_) return close_gracefully();
    trim_for_idle();
    begin_request();
}

template <class Stream>
void Session<Stream>::refuse(error_code ec) {
    head_.clear();
    if (ec == boost::beast::http::error::header_limit)
        detail::append_refusal(head_, "431 Request Header Fields Too Large",
                               "431 Request Header Fields Too Large");
    else if (ec == boost::beast::http::error::body_limit)
        detail::append_refusal(head_, "413 Request Entity Too Large",
                               "413 Request Entity Too Large");
    else if (ec == error::unsupported_transfer_coding)
        // The coding is not echoed back: it is the client's text.
        detail::append_refusal(head_, "501 Not Implemented", "Unsupported transfer encoding");
    else if (ec == error::unsupported_version)
        detail::append_refusal(head_,
                               "505 HTTP Version Not Supported: unsupported protocol version",
                               "505 HTTP Version Not Supported: unsupported protocol version");
    else if (ec == error::missing_host || ec == error::too_many_hosts || ec == error::bad_host ||
             ec == error::obsolete_line_folding) {
        std::string text = "400 Bad Request: " + ec.message();
        detail::append_refusal(head_, text, text);
    } else
        detail::append_refusal(head_, "400 Bad Request", "400 Bad Request");
    disarm_timer();
    if (config_.write_timeout.count() > 0) arm_timer(config_.write_timeout);
    boost::asio::async_write(stream_, boost::asio::buffer(head_),
                             [self = this->shared_from_this()](error_code ec2, std::size_t) {
                                 self->disarm_timer();
                                 if (ec2) return self->close();
                                 self->close_gracefully();
                             });
}

template <class Stream>
void Session<Stream>::close_gracefully() {
    buffer_.clear();
    arm_timer(detail::linger_time);
    // Whether the end was sent or not, what still comes in is read and dropped until
    // the client closes or the linger time is up.
    Transport<Stream>::async_end_send(
        stream_, [self = this->shared_from_this()](error_code) { self->do_drain(); });
}

template <class Stream>
void Session<Stream>::do_drain() {
    // Straight from the socket: nothing read now is answered, so nothing needs decoding.
    socket().async_read_some(buffer_.prepare(detail::initial_read_size),
                             [self = this->shared_from_this()](error_code ec, std::size_t) {
                                 if (ec) return self->close();
                                 self->do_drain();  // discarded: nothing more is answered
                             });
}

template <class Stream>
void Session<Stream>::arm_timer(std::chrono::steady_clock::duration d) {
    timer_.expires_after(d);
    timer_.async_wait([self = this->shared_from_this()](error_code ec) { self->on_timer(ec); });
}

template <class Stream>
void Session<Stream>::disarm_timer() {
    // Moving the expiry to the far future also marks a wait that already completed
    // as stale (on_timer checks it).
    timer_.expires_at(std::chrono::steady_clock::time_point::max());
}

template <class Stream>
void Session<Stream>::on_timer(error_code ec) {
    if (ec == boost::asio::error::operation_aborted) return;
    // A wait that completed just before the timer was moved on is stale.
    if (timer_.expiry() > std::chrono::steady_clock::now()) return;
    close();
}

template <class Stream>
void Session<Stream>::close() {
    error_code ignored;
    disarm_timer();
    socket().close(ignored);  // ends the pending operations; nothing to report
}

template <class Stream>
void Session<Stream>::trim_for_idle() {
    // What a big request made grow is given back, so that a connection waiting for
    // its next request holds only what a small one needs.
    if (buffer_.size() == 0 && buffer_.capacity() > detail::idle_buffer_limit)
        buffer_.shrink_to_fit();
    for (std::string* s :
         {&request_.body, &request_.target, &request_.path, &request_.raw_query, &request_.host})
        if (s->capacity() > detail::idle_body_limit) std::string().swap(*s);
    std::size_t field_bytes = 0;
    for (const Field& f : request_.fields) field_bytes += f.name.capacity() + f.value.capacity();
    if (field_bytes > detail::idle_body_limit || request_.fields.size() > detail::idle_field_count)
        request_.fields = Fields();
}

}  // namespace rookery::http
