/*
 * Handles the administration server's requests. answer() admits only GET and HEAD, picks HTML or
 * JSON from the query, and asks Pages for the page. A thrown exception becomes a logged 500 and an
 * unknown path a 404; otherwise it writes the page's status, type and body. serve() runs the HTTP
 * server with one worker until it fails, logging before and after.
 */
#include "rookery/admin/server.hpp"

#include "rookery/log/logger.hpp"

namespace rookery::admin {
namespace {

// The value of the query parameter "format", undecoded: the pages only know "json".
std::string_view format_parameter(std::string_view query) {
    // Scans pair by pair and returns the first pair that starts with "format=". For
    // "a=1&format=json", the second pair gives "json".
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        if (pair.substr(0, 7) == "format=") return pair.substr(7);
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

// The headers must be set before write_header() sends them.
void plain(http::ResponseWriter& w, int status, std::string_view body) {
    w.header().set("Content-Type", "text/plain; charset=utf-8");
    w.header().set("X-Content-Type-Options", "nosniff");
    w.write_header(status);
    w.write(body);
}

}  // namespace

std::string admin_address(std::string_view host, long long port) {
    std::string address(host);
    if (port != 0) address += ":" + std::to_string(port);
    return address;
}

void answer(const Pages& pages, const http::Request& req, http::ResponseWriter& w) {
    if (req.method != "GET" && req.method != "HEAD") {
        w.header().set("Allow", "GET, HEAD");
        return plain(w, 405, "405 method not allowed\n");
    }
    // The value is compared undecoded, so a percent-encoded "json" selects HTML.
    const Format format = format_parameter(req.raw_query) == "json" ? Format::json : Format::html;
    std::optional<Answer> a;
    try {
        a = pages.answer(req.path, format);
    } catch (const std::exception& e) {
        log::error("admin page %s: %s", req.path, e.what());
        return plain(w, 500, "500 internal server error\n");
    }
    if (!a) return plain(w, 404, "404 page not found\n");
    w.header().set("Content-Type", a->content_type);
    w.header().set("X-Content-Type-Options", "nosniff");
    // The figures change from one request to the next.
    w.header().set("Cache-Control", "no-store");
    w.write_header(a->status);
    w.write(a->body);
}

void serve(const std::string& address, const Pages& pages, long pid, http::ErrorLog error_log) {
    log::info("Admin server Running on %s", address);
    http::ServerOptions options;
    options.address = address;
    options.workers = 1;
    options.error_log = std::move(error_log);
    const std::string failure = http::listen_and_serve(
        options, [&pages](http::Request& req, http::ResponseWriter& w) { answer(pages, req, w); });
    // Reached only once listen_and_serve() has returned with its failure text; serve() then
    // returns to its caller.
    log::critical("Admin ListenAndServe: ", failure, pid);
}

}  // namespace rookery::admin
