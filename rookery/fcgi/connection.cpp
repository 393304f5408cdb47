#include "rookery/fcgi/connection.hpp"

#include <boost/asio/write.hpp>
#include <span>

#include "rookery/fcgi/params.hpp"
#include "rookery/http/panic_report.hpp"
#include "rookery/http/serializer.hpp"

namespace rookery::fcgi {

namespace asio = boost::asio;

namespace {

// The HTTP server's limits, so that a request does not fit through one door and not
// the other: its header section and its body.
constexpr std::size_t params_limit = 1024 * 1024;
constexpr std::size_t stdin_limit = 65 * 1024 * 1024;
constexpr std::size_t read_size = 16 * 1024;
// Given back when a big request made the buffer grow, so that a kept connection
// waiting for the next request stays small.
constexpr std::size_t idle_buffer_limit = 128 * 1024;

}  // namespace

Connection::Connection(Socket socket, const ConnectionConfig& config)
    : socket_(std::move(socket)), config_(config) {}

void Connection::start() {
    http::detail::Committer::bind_error_log(writer_, &config_.error_log);
    do_read();
}

void Connection::do_read() {
    socket_.async_read_some(
        buffer_.prepare(read_size),
        [self = shared_from_this()](error_code ec, std::size_t n) { self->on_read(ec, n); });
}

void Connection::on_read(error_code ec, std::size_t n) {
    // The web server went away, or ended the connection in the middle of a request:
    // nobody is left to answer.
    if (ec) return close();
    buffer_.commit(n);
    process();
}

void Connection::process() {
    for (;;) {
        const auto* data = static_cast<const char*>(buffer_.data().data());
        const std::string_view bytes(data, buffer_.size());
        if (bytes.size() < header_size) break;
        const RecordHeader h = parse_header(bytes);
        if (h.version != 1) return close();
        if (bytes.size() < h.size()) break;
        const Next next = on_record(h, bytes.substr(header_size, h.content_length));
        buffer_.consume(h.size());
        if (next == Next::close) return close();
        if (next == Next::serve) return serve();
    }
    if (buffer_.size() == 0 && buffer_.capacity() > idle_buffer_limit) buffer_.shrink_to_fit();
    if (!control_.empty()) {
        out_.assign(1, asio::const_buffer(control_.data(), control_.size()));
        return write();
    }
    if (close_after_write_) return close();
    do_read();
}

Connection::Next Connection::on_record(const RecordHeader& h, std::string_view content) {
    if (h.request_id == 0) return on_management(h, content);
    const auto type = static_cast<RecordType>(h.type);
    if (type == RecordType::begin_request) return on_begin(h, content);
    // Records of a request that is not (or no longer) in progress are dropped: an
    // abort may cross the answer on the wire.
    if (!active_ || h.request_id != id_) return Next::more;
    switch (type) {
        case RecordType::abort_request:
            abort();
            return Next::more;
        case RecordType::params:
            if (params_done_) return Next::close;
            if (content.empty()) {
                params_done_ = true;
                return Next::more;
            }
            if (params_.size() + content.size() > params_limit) return Next::close;
            params_.append(content);
            return Next::more;
        case RecordType::stdin_:
            if (!params_done_) return Next::close;
            if (content.empty()) return Next::serve;
            if (stdin_.size() + content.size() > stdin_limit) return Next::close;
            stdin_.append(content);
            return Next::more;
        default:
            return Next::more;  // FCGI_DATA belongs to the filter role; nothing else is ours
    }
}

Connection::Next Connection::on_management(const RecordHeader& h, std::string_view content) {
    if (static_cast<RecordType>(h.type) != RecordType::get_values) {
        const char body[8] = {static_cast<char>(h.type), 0, 0, 0, 0, 0, 0, 0};
        append_records(control_, RecordType::unknown_type, 0, std::string_view(body, 8));
        return Next::more;
    }
    Pairs asked;
    if (!parse_pairs(content, max_content, asked)) return Next::close;
    std::string answer;
    for (const auto& [name, value] : asked) {
        if (name == "FCGI_MPXS_CONNS")
            append_pair(answer, name, "0");
        else if (name == "FCGI_MAX_REQS" || name == "FCGI_MAX_CONNS")
            // No fixed bound: each connection costs a small record on a worker.
            append_pair(answer, name, "65535");
    }
    append_records(control_, RecordType::get_values_result, 0, answer);
    return Next::more;
}

Connection::Next Connection::on_begin(const RecordHeader& h, std::string_view content) {
    const std::optional<BeginRequest> begin = parse_begin_request(content);
    if (!begin) return Next::close;
    if (active_) {
        if (h.request_id == id_) return Next::close;  // begun twice
        append_end_request(control_, h.request_id, 0, ProtocolStatus::cant_mpx_conn);
        return Next::more;
    }
    if (begin->role != role_responder) {
        append_end_request(control_, h.request_id, 0, ProtocolStatus::unknown_role);
        if ((begin->flags & flag_keep_conn) == 0) close_after_write_ = true;
        return Next::more;
    }
    active_ = true;
    id_ = h.request_id;
    keep_conn_ = (begin->flags & flag_keep_conn) != 0;
    params_done_ = false;
    params_.clear();
    stdin_.clear();
    return Next::more;
}

void Connection::serve() {
    writer_.reset();
    pairs_.clear();
    if (!parse_pairs(params_, params_limit, pairs_)) return close();
    const bool made = request_from_params(pairs_, stdin_, request_);
    if (!made) {
        // What the HTTP server answers to a request it cannot read.
        writer_.header().set("Content-Type", "text/plain; charset=utf-8");
        writer_.write_header(400);
        writer_.write("400 Bad Request");
    } else {
        try {
            config_.handler(request_, writer_);
        } catch (const std::exception& e) {
            config_.error_log(http::panic_report(request_.remote_addr, e.what()));
            return close();
        } catch (...) {
            config_.error_log(http::panic_report(request_.remote_addr, "unknown exception"));
            return close();
        }
    }
    http::detail::Committer::finish_cgi(writer_, request_.method == "HEAD", head_, body_);

    // The answer as STDOUT records: each at most max_content bytes, cut across the head
    // and body buffers without copying them.
    out_.clear();
    record_heads_.clear();
    if (!control_.empty()) out_.emplace_back(control_.data(), control_.size());
    std::size_t total = 0;
    for (const auto& b : body_) total += b.size();
    std::size_t room = 0;
    for (const auto& b : body_) {
        const char* p = static_cast<const char*>(b.data());
        std::size_t left = b.size();
        while (left > 0) {
            if (room == 0) {
                room = std::min(total, max_content);
                total -= room;
                write_header(record_heads_.emplace_back().data(), RecordType::stdout_, id_,
                             static_cast<std::uint16_t>(room));
                out_.emplace_back(record_heads_.back().data(), header_size);
            }
            const std::size_t n = std::min(left, room);
            out_.emplace_back(p, n);
            p += n;
            left -= n;
            room -= n;
        }
    }
    tail_.clear();
    append_records(tail_, RecordType::stdout_, id_, {});  // the end of the output stream
    append_end_request(tail_, id_, 0, ProtocolStatus::request_complete);
    out_.emplace_back(tail_.data(), tail_.size());
    finish_request();
    write();
}

void Connection::abort() {
    append_end_request(control_, id_, 0, ProtocolStatus::request_complete);
    finish_request();
}

void Connection::finish_request() {
    active_ = false;
    params_.clear();
    stdin_.clear();
    // Without FCGI_KEEP_CONN the web server waits for the close to end the request.
    if (!keep_conn_) close_after_write_ = true;
}

void Connection::write() {
    asio::async_write(socket_, std::span<const asio::const_buffer>(out_),
                      [self = shared_from_this()](error_code ec, std::size_t) { self->on_write(ec); });
}

void Connection::on_write(error_code ec) {
    writer_.reset();  // drops the references to shared content
    control_.clear();
    // What a big request made grow is given back, so that a kept connection waiting
    // for its next request holds only what a small one needs.
    for (std::string* s : {&params_, &stdin_, &request_.body})
        if (s->capacity() > idle_buffer_limit) std::string().swap(*s);
    if (ec || close_after_write_) return close();
    process();
}

void Connection::close() {
    error_code ignored;
    socket_.shutdown(Socket::shutdown_both, ignored);
    socket_.close(ignored);  // ends the pending operations; nothing to report
}

}  // namespace rookery::fcgi
