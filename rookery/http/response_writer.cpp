#include "rookery/http/response_writer.hpp"

#include <charconv>
#include <stdexcept>
#include <string>

namespace rookery::http {

namespace {

bool body_allowed(int status) {
    return !(status >= 100 && status < 200) && status != 204 && status != 304;
}

// A Content-Length value of digits only, as RFC 9110 section 8.6 defines it.
std::int64_t parse_length(std::string_view text) {
    std::int64_t v = -1;
    if (text.empty()) return -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size() || v < 0) return -1;
    return v;
}

}  // namespace

void ResponseWriter::report(std::string_view message) const {
    if (error_log_ && *error_log_) (*error_log_)(message);
}

void ResponseWriter::commit_header() {
    if (committed_) return;
    committed_ = true;
    sent_header_.assign(header_);
    if (std::string_view cl = sent_header_.get("Content-Length"); !cl.empty()) {
        declared_length_ = parse_length(cl);
        if (declared_length_ < 0) {
            // Sending it would break the framing of every later answer on the connection.
            std::string message = "http: invalid Content-Length of \"";
            message.append(cl);
            message.push_back('"');
            report(message);
            sent_header_.erase("Content-Length");
        }
    }
}

void ResponseWriter::write_header(int status) {
    if (status_ != 0) {
        report("http: superfluous response.WriteHeader call");
        return;
    }
    // A code outside three digits cannot be put on a status line.
    if (status < 100 || status > 999)
        throw std::invalid_argument("invalid WriteHeader code " + std::to_string(status));
    status_ = status;
    started_ = true;
    if (committed_) {
        // Body bytes went first and took status 200 with them.
        report("http: superfluous response.WriteHeader call");
        return;
    }
    sent_status_ = status;
    commit_header();
}

bool ResponseWriter::takes_body(std::size_t length) {
    if (!started_) {
        started_ = true;
        sent_status_ = 200;
        commit_header();
    }
    if (length == 0 || !body_allowed(sent_status_)) return false;
    if (declared_length_ >= 0 && body_size_ + length > static_cast<std::uint64_t>(declared_length_))
        return false;
    return true;
}

std::size_t ResponseWriter::write(std::string_view bytes) {
    if (!takes_body(bytes.size())) return 0;
    std::size_t offset = own_.size();
    own_.append(bytes);
    if (!pieces_.empty() && !pieces_.back().shared &&
        pieces_.back().offset + pieces_.back().length == offset)
        pieces_.back().length += bytes.size();
    else
        pieces_.push_back({nullptr, offset, bytes.size()});
    body_size_ += bytes.size();
    return bytes.size();
}

void ResponseWriter::write_shared(std::shared_ptr<const std::string> content, std::size_t offset,
                                  std::size_t length) {
    if (!content || offset > content->size())
        length = 0;
    else if (length > content->size() - offset)
        length = content->size() - offset;
    if (!takes_body(length)) return;
    pieces_.push_back({std::move(content), offset, length});
    body_size_ += length;
}

void ResponseWriter::reset() {
    header_.clear();
    sent_header_.clear();
    // A big answer's buffer is given back: an idle keep-alive connection should hold
    // no more than a small one needs.
    constexpr std::size_t keep_capacity = 64 * 1024;
    if (own_.capacity() > keep_capacity)
        std::string().swap(own_);
    else
        own_.clear();
    pieces_.clear();
    body_size_ = 0;
    declared_length_ = -1;
    status_ = 0;
    sent_status_ = 0;
    started_ = false;
    committed_ = false;
}

}  // namespace rookery::http
