#include "rookery/http/request_parser.hpp"

#include <cstring>
#include <functional>

#include "rookery/http/error.hpp"
#include "rookery/http/request_target.hpp"

namespace rookery::http {

namespace beast_http = boost::beast::http;

namespace {

std::string_view sv(boost::beast::string_view s) { return {s.data(), s.size()}; }

}  // namespace

RequestParser::RequestParser(Request& request) : request_(request) { request_.clear(); }

std::size_t RequestParser::put(boost::asio::mutable_buffer buffer, error_code& ec) {
    if (!line_seen_) rewrite_minor_version(buffer);
    input_ = buffer;
    return basic_parser::put(buffer, ec);
}

void RequestParser::rewrite_minor_version(boost::asio::mutable_buffer buffer) {
    // A recipient of a higher minor version of HTTP/1 serves it as the highest it
    // knows (RFC 9110 section 2.5). Beast refuses "HTTP/1.2" as soon as its eight
    // bytes are there, so the digit is rewritten before: the version starts after the
    // second blank of the line, as in every request line Beast accepts (a method and
    // a target hold none). Beast consumes nothing before the whole request line is
    // there, so the offsets stay valid from one put to the next and each byte is
    // searched once.
    char* p = static_cast<char*>(buffer.data());
    const std::size_t n = buffer.size();
    while (blanks_seen_ < 2) {
        if (line_scanned_ >= n) return;
        const void* blank = std::memchr(p + line_scanned_, ' ', n - line_scanned_);
        if (!blank) {
            line_scanned_ = n;
            return;
        }
        line_scanned_ = static_cast<std::size_t>(static_cast<const char*>(blank) - p) + 1;
        ++blanks_seen_;
    }
    constexpr std::string_view http1 = "HTTP/1.";
    if (n < line_scanned_ + http1.size() + 1) return;
    line_seen_ = true;
    char& minor = p[line_scanned_ + http1.size()];
    if (std::string_view(p + line_scanned_, http1.size()) == http1 && minor >= '2' &&
        minor <= '9') {
        minor_version_ = minor;
        minor = '1';
    }
}

bool RequestParser::is_folded(string_view name_string) const {
    // Beast joins an obs-fold into one value; a proxy in front may read the
    // continuation as a field of its own or not at all, so the two would disagree on
    // what Transfer-Encoding or Content-Length says. RFC 9112 section 5.2 lets a
    // server refuse it. The name lies in the input; its line ends at the first CR
    // (Beast allows none in a value), and Beast has seen the byte after that line's
    // LF, which starts a continuation when it is a blank.
    const char* begin = static_cast<const char*>(input_.data());
    const char* end = begin + input_.size();
    const char* p = name_string.data() + name_string.size();
    std::less<const char*> before;
    if (before(p, begin) || !before(p, end)) return false;
    const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(end - p));
    if (!cr) return false;
    const char* next = static_cast<const char*>(cr) + 2;
    return before(next, end) && (*next == ' ' || *next == '\t');
}

void RequestParser::on_request_impl(beast_http::verb, string_view method_str, string_view target,
                                    int version, error_code& ec) {
    request_.method.assign(sv(method_str));
    request_.target.assign(sv(target));
    // Beast itself refuses versions other than HTTP/1.0 and HTTP/1.1; this guards
    // the promise of Request.version should it ever pass another.
    if (version != 10 && version != 11) {
        ec = error::unsupported_version;
        return;
    }
    request_.version = version;
    if (minor_version_ != 0) {
        request_.proto.assign("HTTP/1.");
        request_.proto.push_back(minor_version_);
    } else {
        request_.proto.assign(version == 10 ? "HTTP/1.0" : "HTTP/1.1");
    }

    TargetParts parts;
    if (!split_request_target(request_.method, request_.target, parts) ||
        !percent_decode_path(parts.raw_path, request_.path)) {
        ec = error::bad_request_target;
        return;
    }
    request_.raw_query.assign(parts.raw_query);
    authority_begin_ = static_cast<std::size_t>(parts.authority.data() - request_.target.data());
    authority_size_ = parts.authority.size();
    // An absolute or authority form names the host the request is for, in place of
    // Host (RFC 9112 section 3.2.2): it must be one, and user information in front of
    // it, which mostly serves to disguise the host, is refused (RFC 9110 section 4.2.4).
    const bool names_authority = request_.target[0] != '/' && request_.target != "*";
    if (names_authority &&
        (parts.authority.empty() || !is_valid_host(parts.authority) ||
         (authority_begin_ > 0 && request_.target[authority_begin_ - 1] == '@'))) {
        ec = error::bad_request_target;
        return;
    }
}

void RequestParser::on_field_impl(beast_http::field name, string_view name_string,
                                  string_view value, error_code& ec) {
    if (is_header_done()) return;  // a trailer field: dropped
    if (is_folded(name_string)) {
        ec = error::obsolete_line_folding;
        return;
    }
    const std::string_view v = sv(value);
    switch (name) {
        case beast_http::field::host:
            ++host_count_;
            // RFC 9112 section 3.2: a Host that is no host and port is refused, so
            // that no later step (virtual hosts, redirects, logs) acts on it.
            if (!is_valid_host(v)) {
                ec = error::bad_host;
                return;
            }
            break;
        case beast_http::field::content_length:
            // Two framings of one body let a proxy and this server split the stream
            // differently (request smuggling); Beast catches the other order.
            if (transfer_encoding_count_ > 0) {
                ec = beast_http::error::bad_content_length;
                return;
            }
            break;
        case beast_http::field::transfer_encoding:
            if (++transfer_encoding_count_ > 1) {
                ec = error::transfer_encoding_repeated;
                return;
            }
            chunked_only_ = iequals(v, "chunked");
            break;
        case beast_http::field::connection:
            connection_close_ = connection_close_ || has_token(v, "close");
            connection_keep_alive_ = connection_keep_alive_ || has_token(v, "keep-alive");
            break;
        case beast_http::field::expect:
            expects_continue_ = iequals(v, "100-continue");
            break;
        default:
            break;
    }
    request_.fields.add(sv(name_string), v);
}

void RequestParser::on_header_impl(error_code& ec) {
    if (host_count_ > 1) {
        ec = error::too_many_hosts;
        return;
    }
    // RFC 9112 section 3.2: an HTTP/1.1 request without Host is refused.
    if (request_.version == 11 && host_count_ == 0 && request_.method != "CONNECT") {
        ec = error::missing_host;
        return;
    }
    // HTTP/1.0 has no chunked coding: such a request may hide a second one in what
    // a proxy takes for its body, so its framing counts as faulty (RFC 9112 section
    // 6.1) and it is refused before any of it is served.
    if (transfer_encoding_count_ > 0 && request_.version == 10) {
        ec = error::transfer_encoding_in_http10;
        return;
    }
    // Only chunked is decoded; passing on a body in a coding we cannot strip would
    // hand the handler bytes it cannot read.
    if (transfer_encoding_count_ == 1 && !chunked_only_) {
        ec = error::unsupported_transfer_coding;
        return;
    }
    if (authority_size_ > 0)
        request_.host.assign(request_.target, authority_begin_, authority_size_);
    else
        request_.host.assign(request_.fields.get("Host"));

    if (request_.version == 11)
        request_.keep_alive = !connection_close_;
    else
        request_.keep_alive = connection_keep_alive_ && !connection_close_;
    if (request_.version != 11) expects_continue_ = false;

    // HTTP/1.0 caches send "Pragma: no-cache" where HTTP/1.1 has Cache-Control;
    // handlers see the HTTP/1.1 form.
    if (request_.fields.get("Pragma") == "no-cache" && !request_.fields.has("Cache-Control"))
        request_.fields.add("Cache-Control", "no-cache");
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) {
    // No reserve from Content-Length: a client could announce 64 MiB and send nothing,
    // making each connection cost that much.
}

std::size_t RequestParser::on_body_impl(string_view body, error_code&) {
    request_.body.append(body.data(), body.size());
    return body.size();
}

void RequestParser::on_chunk_header_impl(std::uint64_t, string_view extensions, error_code& ec) {
    // Beast takes any byte inside a quoted extension value, a bare LF too; a proxy
    // that ends the chunk line there reads the rest as chunk data, and the two no
    // longer agree where the body ends. Only HTAB among the control bytes belongs in
    // an extension (RFC 9112 section 7.1.1).
    for (char c : extensions) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t') || b == 0x7f) {
            ec = beast_http::error::bad_chunk_extension;
            return;
        }
    }
}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, string_view body, error_code&) {
    request_.body.append(body.data(), body.size());
    return body.size();
}

void RequestParser::on_finish_impl(error_code&) {}

}  // namespace rookery::http
