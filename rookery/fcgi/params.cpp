/*
 * Turns the name-value pairs a web server sends as FastCGI PARAMS, plus the STDIN bytes, into a
 * Request. It returns false, leaving the request partly filled, when the method is missing or the
 * target cannot be split or decoded. Header fields come from the HTTP_ variables, renamed by
 * field_name.
 */
#include "rookery/fcgi/params.hpp"

#include <charconv>
#include <string_view>

#include "rookery/http/fields.hpp"
#include "rookery/http/request_target.hpp"

namespace rookery::fcgi {

namespace {

// Linear scan returning the first pair with that name; an absent name and an empty value both give
// an empty view.
std::string_view find(const Pairs& params, std::string_view name) {
    for (const auto& [n, v] : params)
        if (n == name) return v;
    return {};
}

// "HTTP_X_FORWARDED_FOR" -> "X-Forwarded-For".
std::string field_name(std::string_view variable) {
    std::string name(variable);
    for (char& c : name)
        if (c == '_') c = '-';
    return http::canonical_name(name);
}

}  // namespace

bool request_from_params(const Pairs& params, std::string& body, http::Request& request) {
    request.clear();
    request.method.assign(find(params, "REQUEST_METHOD"));
    if (request.method.empty()) return false;

    std::string_view proto = find(params, "SERVER_PROTOCOL");
    request.proto.assign(proto.empty() ? std::string_view("HTTP/1.1") : proto);
    // Only the exact text "HTTP/1.0" gives version 10; a missing or any other protocol counts as
    // 11.
    request.version = proto == "HTTP/1.0" ? 10 : 11;

    std::string_view uri = find(params, "REQUEST_URI");
    if (!uri.empty()) {
        request.target.assign(uri);
    } else {
        request.target.assign(find(params, "SCRIPT_NAME"));
        request.target.append(find(params, "PATH_INFO"));
        if (std::string_view q = find(params, "QUERY_STRING"); !q.empty()) {
            request.target.push_back('?');
            request.target.append(q);
        }
    }
    http::TargetParts parts;
    if (!http::split_request_target(request.method, request.target, parts)) return false;
    if (!http::percent_decode_path(parts.raw_path, request.path)) return false;
    request.raw_query.assign(parts.raw_query);

    for (const auto& [name, value] : params) {
        // The length test skips a bare "HTTP_" name. CONTENT_TYPE and CONTENT_LENGTH carry no
        // HTTP_ prefix, so they are mapped on their own, and only when not empty.
        if (name.size() > 5 && name.substr(0, 5) == "HTTP_")
            request.fields.add(field_name(name.substr(5)), value);
        else if (name == "CONTENT_TYPE" && !value.empty())
            request.fields.add("Content-Type", value);
        else if (name == "CONTENT_LENGTH" && !value.empty())
            request.fields.add("Content-Length", value);
    }
    // As the HTTP parser does: an HTTP/1.0 cache's Pragma stands for Cache-Control.
    if (request.fields.get("Pragma") == "no-cache" && !request.fields.has("Cache-Control"))
        request.fields.add("Cache-Control", "no-cache");
    request.host.assign(request.fields.get("Host"));
    if (request.host.empty()) request.host.assign(parts.authority);

    std::string_view addr = find(params, "REMOTE_ADDR");
    std::string_view port = find(params, "REMOTE_PORT");
    // A colon marks an IPv6 address, which gets brackets before the port, e.g. "::1" and "5000"
    // give "[::1]:5000".
    const bool v6 = addr.find(':') != std::string_view::npos;
    if (v6) request.remote_addr.push_back('[');
    request.remote_addr.append(addr);
    if (v6) request.remote_addr.push_back(']');
    if (!port.empty()) {
        request.remote_addr.push_back(':');
        request.remote_addr.append(port);
    }
    request.is_tls = find(params, "HTTPS") == "on";

    std::string_view length = request.fields.get("Content-Length");
    std::uint64_t declared = 0;
    auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), declared);
    // The body is cut only to a fully parsed declared length below what arrived, e.g. "3" with
    // "hello" keeps "hel"; a larger, empty or unreadable length leaves it whole.
    if (!length.empty() && ec == std::errc{} && end == length.data() + length.size() &&
        declared < body.size())
        body.resize(declared);
    // The swap hands the bytes over without copying; clearing leaves the caller's string empty for
    // the next request.
    request.body.swap(body);
    body.clear();
    // The web server in front owns the client connection; this says nothing about it.
    request.keep_alive = true;
    return true;
}

}  // namespace rookery::fcgi
