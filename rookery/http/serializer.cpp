#include "rookery/http/serializer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <span>

#include "rookery/http/date_cache.hpp"
#include "rookery/http/sniff.hpp"
#include "rookery/http/status_text.hpp"

namespace rookery::http::detail {

namespace {

// Held back before the answer is committed: a body ending within them gets a
// Content-Length.
constexpr std::size_t hold_back = 2048;
constexpr std::size_t sniff_len = 512;

bool body_allowed(int status) {
    return !(status >= 100 && status < 200) && status != 204 && status != 304;
}

// RFC 9110 token characters, looked up once per byte of every field name sent.
constexpr std::array<bool, 256> token_chars = [] {
    std::array<bool, 256> t{};
    for (int c = '0'; c <= '9'; ++c) t[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
    for (char c : std::string_view("!#$%&'*+-.^_`|~")) t[static_cast<unsigned char>(c)] = true;
    return t;
}();

bool is_token_char(unsigned char c) { return token_chars[c]; }

bool is_valid_name(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (!is_token_char(c)) return false;
    return true;
}

void append_number(std::string& out, std::uint64_t v, int base = 10) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), v, base);
    out.append(buf, end);
}

// Writes the name in canonical form, as the answer's fields appear on the wire,
// without allocating.
void append_name(std::string& out, std::string_view name) {
    const std::size_t at = out.size();
    out.append(name);
    bool up = true;
    for (std::size_t i = at; i < out.size(); ++i) {
        char& c = out[i];
        if (up && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
        else if (!up && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
        up = c == '-';
    }
}

void append_field(std::string& out, std::string_view name, std::string_view value) {
    append_name(out, name);
    out.append(": ");
    const std::size_t at = out.size();
    out.append(value);
    // A line break in a value would let it add fields of its own (header injection).
    for (char* c = out.data() + at; c != out.data() + out.size(); ++c)
        if (*c == '\r' || *c == '\n') *c = ' ';
    out.append("\r\n");
}

// "200 OK" and the line's end; a code without a text of its own reads "status code 599".
void append_status(std::string& out, int status) {
    append_number(out, static_cast<std::uint64_t>(status));
    out.push_back(' ');
    if (std::string_view text = status_text(status); !text.empty())
        out.append(text);
    else {
        out.append("status code ");
        append_number(out, static_cast<std::uint64_t>(status));
    }
    out.append("\r\n");
}

// The first bytes of the body, for sniffing; copies only when they are spread over
// pieces.
std::string_view body_prefix(std::span<const boost::asio::const_buffer> pieces,
                             std::string& scratch) {
    if (pieces.empty()) return {};
    auto first = std::string_view(static_cast<const char*>(pieces[0].data()), pieces[0].size());
    if (first.size() >= sniff_len || pieces.size() == 1) return first;
    scratch.clear();
    for (const auto& b : pieces) {
        std::size_t take = std::min(b.size(), sniff_len - scratch.size());
        scratch.append(static_cast<const char*>(b.data()), take);
        if (scratch.size() == sniff_len) break;
    }
    return scratch;
}

}  // namespace

void Committer::bind_error_log(ResponseWriter& w,
                               const std::function<void(std::string_view)>* log) {
    w.error_log_ = log;
}

std::string_view Committer::gather(ResponseWriter& w, std::vector<boost::asio::const_buffer>& out,
                                   std::string& sniff_scratch) {
    if (!w.started_) w.write_header(200);
    const Fields& h = w.sent_header_;
    out.clear();
    out.emplace_back();  // the head, filled in last
    for (const auto& p : w.pieces_) {
        const char* base = p.shared ? p.shared->data() : w.own_.data();
        if (p.length > 0) out.emplace_back(base + p.offset, p.length);
    }
    if (body_allowed(w.sent_status_) && w.body_size_ > 0 && !h.has("Content-Type") &&
        !h.has("Content-Encoding"))
        return sniff_content_type(body_prefix(std::span(out).subspan(1), sniff_scratch));
    return {};
}

void Committer::finish_cgi(ResponseWriter& w, bool is_head, std::string& head,
                           std::vector<boost::asio::const_buffer>& out) {
    std::string sniff_scratch;
    const std::string_view sniffed = gather(w, out, sniff_scratch);
    const Fields& h = w.sent_header_;
    const int status = w.sent_status_;
    const bool allowed = body_allowed(status);
    const std::uint64_t total = w.body_size_;
    // A declared length the body does not reach would leave the client waiting:
    // the true length replaces it.
    const bool own_length =
        w.declared_length_ >= 0 && static_cast<std::uint64_t>(w.declared_length_) == total;

    head.clear();
    head.append("Status: ");
    append_status(head, status);
    for (const Field& f : h) {
        if (!is_valid_name(f.name)) continue;
        if (iequals(f.name, "Connection") || iequals(f.name, "Transfer-Encoding") ||
            iequals(f.name, "Status"))
            continue;
        if (iequals(f.name, "Content-Length") && (!allowed || !own_length)) continue;
        if (!allowed && status == 304 && iequals(f.name, "Content-Type")) continue;
        append_field(head, f.name, f.value);
    }
    if (!sniffed.empty()) append_field(head, "Content-Type", sniffed);
    if (allowed && !own_length && (!is_head || total > 0)) {
        head.append("Content-Length: ");
        append_number(head, total);
        head.append("\r\n");
    }
    head.append("\r\n");
    if (is_head || !allowed) out.resize(1);
    out[0] = boost::asio::const_buffer(head.data(), head.size());
}

bool Committer::finish(ResponseWriter& w, const RequestFacts& request, std::string& head,
                       std::vector<boost::asio::const_buffer>& out) {
    std::string sniff_scratch;
    const std::string_view sniffed = gather(w, out, sniff_scratch);
    const Fields& h = w.sent_header_;
    const int status = w.sent_status_;
    const bool allowed = body_allowed(status);
    const std::uint64_t total = w.body_size_;
    const bool is_11 = request.version >= 11;

    bool close = has_token(h.get("Connection"), "close");
    const bool handler_te = h.has("Transfer-Encoding");
    bool has_length = w.declared_length_ >= 0;
    bool auto_length = false;
    if (!has_length && allowed && total <= hold_back && (!request.is_head || total > 0)) {
        auto_length = true;
        has_length = true;
    }

    bool add_keep_alive = false;
    const bool wants_10_keep_alive = !is_11 && request.keep_alive;
    if (wants_10_keep_alive && (request.is_head || has_length || !allowed))
        add_keep_alive = !h.has("Connection");
    else if (!is_11 || !request.keep_alive)
        close = true;

    bool chunked = false;
    const bool send_body = allowed && !request.is_head;
    if (send_body && !has_length) {
        if (is_11)
            chunked = true;
        else
            close = true;  // HTTP/1.0 without a length: the end of the body is the close
    }
    // A declared length the handler did not fill leaves the client waiting for bytes
    // that never come: end the connection instead.
    if (send_body && w.declared_length_ >= 0 &&
        total < static_cast<std::uint64_t>(w.declared_length_))
        close = true;

    head.clear();
    head.append(is_11 ? "HTTP/1.1 " : "HTTP/1.0 ");
    append_status(head, status);

    for (const Field& f : h) {
        if (!is_valid_name(f.name)) continue;
        // The framing is ours: a handler's Transfer-Encoding would contradict it.
        if (handler_te && iequals(f.name, "Transfer-Encoding")) continue;
        if (close && iequals(f.name, "Connection")) continue;
        if (!allowed &&
            (iequals(f.name, "Content-Length") || iequals(f.name, "Transfer-Encoding") ||
             (status == 304 && iequals(f.name, "Content-Type"))))
            continue;
        append_field(head, f.name, f.value);
    }
    if (!sniffed.empty()) append_field(head, "Content-Type", sniffed);
    if (close && is_11) head.append("Connection: close\r\n");
    if (add_keep_alive && !close) head.append("Connection: keep-alive\r\n");
    if (chunked) head.append("Transfer-Encoding: chunked\r\n");
    if (!h.has("Date")) {
        head.append("Date: ");
        head.append(http_date_now());
        head.append("\r\n");
    }
    if (auto_length) {
        head.append("Content-Length: ");
        append_number(head, total);
        head.append("\r\n");
    }
    head.append("\r\n");

    if (!send_body) {
        out.resize(1);
    } else if (chunked) {
        // The whole body is in memory by now, so it goes out as one chunk.
        append_number(head, total, 16);
        head.append("\r\n");
        static constexpr std::string_view last_chunk = "\r\n0\r\n\r\n";
        out.emplace_back(last_chunk.data(), last_chunk.size());
    }
    out[0] = boost::asio::const_buffer(head.data(), head.size());
    return !close;
}

}  // namespace rookery::http::detail
