#include "rookery/http/request_parser.hpp"

#include "rookery/http/error.hpp"
#include "rookery/http/request_target.hpp"

namespace rookery::http {

namespace beast_http = boost::beast::http;

namespace {

std::string_view sv(boost::beast::string_view s) { return {s.data(), s.size()}; }

}  // namespace

RequestParser::RequestParser(Request& request) : request_(request) { request_.clear(); }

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
    request_.proto.assign(version == 10 ? "HTTP/1.0" : "HTTP/1.1");

    TargetParts parts;
    if (!split_request_target(request_.method, request_.target, parts) ||
        !percent_decode_path(parts.raw_path, request_.path)) {
        ec = error::bad_request_target;
        return;
    }
    request_.raw_query.assign(parts.raw_query);
    authority_begin_ = static_cast<std::size_t>(parts.authority.data() - request_.target.data());
    authority_size_ = parts.authority.size();
}

void RequestParser::on_field_impl(beast_http::field name, string_view name_string,
                                  string_view value, error_code& ec) {
    const std::string_view v = sv(value);
    switch (name) {
        case beast_http::field::host:
            ++host_count_;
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

void RequestParser::on_chunk_header_impl(std::uint64_t, string_view, error_code&) {}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, string_view body, error_code&) {
    request_.body.append(body.data(), body.size());
    return body.size();
}

void RequestParser::on_finish_impl(error_code&) {}

}  // namespace rookery::http
