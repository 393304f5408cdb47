#include "rookery/static/standard_answers.hpp"

#include <algorithm>
#include <vector>

#include "rookery/http/date_cache.hpp"
#include "rookery/http/status_text.hpp"
#include "rookery/static/clean_path.hpp"
#include "rookery/static/conditional.hpp"
#include "rookery/static/file_system.hpp"
#include "rookery/template/funcs.hpp"

namespace rookery::static_files {

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

void put_escape(std::string& out, unsigned char c) {
    out.push_back('%');
    out.push_back(hex_digits[c >> 4]);
    out.push_back(hex_digits[c & 15]);
}

// The decoded path goes back into a header and a page: a byte that would end the
// field (CR, LF), start a query or fragment, or read as an escape must be escaped.
std::string escape_location_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F || c == '%' || c == '?' || c == '#')
            put_escape(out, c);
        else
            out.push_back(ch);
    }
    return out;
}

// A name as a relative URL path: everything but unreserved characters and the
// sub-delimiters that a path allows (RFC 3986 section 3.3) is percent-escaped.
std::string escape_href(std::string_view name) {
    std::string out;
    // "a:b" would read as a scheme; "./a:b" is the same relative reference.
    const auto colon = name.find(':');
    if (colon != std::string_view::npos &&
        name.substr(0, colon).find('/') == std::string_view::npos)
        out = "./";
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') ||
                          std::string_view("-_.~$&+,/:;=@").find(ch) != std::string_view::npos;
        if (keep)
            out.push_back(ch);
        else
            put_escape(out, c);
    }
    return out;
}

}  // namespace

void set_last_modified(http::Fields& header, std::int64_t mtime_ns) {
    if (mtime_ns == 0) return;
    // Most answers in a row are for the same few files: keep the last text formatted.
    thread_local std::int64_t last_seconds = 0;
    thread_local char date[29] = {};
    const auto seconds = unix_seconds(mtime_ns);
    if (seconds != last_seconds || date[0] == '\0') {
        http::format_http_date(static_cast<std::time_t>(seconds), date);
        last_seconds = seconds;
    }
    header.set("Last-Modified", std::string_view(date, sizeof date));
}

void answer_plain_error(http::ResponseWriter& w, std::string_view text, int status) {
    auto& h = w.header();
    h.erase("Content-Length");
    h.set("Content-Type", "text/plain; charset=utf-8");
    h.set("X-Content-Type-Options", "nosniff");
    w.write_header(status);
    std::string body(text);
    body.push_back('\n');
    w.write(body);
}

void answer_not_found(http::ResponseWriter& w) { answer_plain_error(w, "404 page not found", 404); }

void answer_not_modified(http::ResponseWriter& w) {
    auto& h = w.header();
    h.erase("Content-Type");
    h.erase("Content-Length");
    h.erase("Content-Encoding");
    // Without an entity tag, Last-Modified is the validator the client keeps.
    if (h.has("ETag")) h.erase("Last-Modified");
    w.write_header(304);
}

void answer_redirect(http::ResponseWriter& w, std::string_view method, std::string_view path,
                     std::string_view raw_query) {
    const bool trailing = path.ends_with('/');
    std::string target = clean_slash_path(path);
    if (trailing && !target.ends_with('/')) target.push_back('/');
    std::string location = escape_location_path(target);
    if (!raw_query.empty()) {
        location.push_back('?');
        // The query goes on as the client sent it, less what would break the field.
        for (char ch : raw_query) {
            const auto c = static_cast<unsigned char>(ch);
            if (c < 0x20 || c == 0x7F)
                put_escape(location, c);
            else
                location.push_back(ch);
        }
    }
    auto& h = w.header();
    const bool had_type = h.has("Content-Type");
    h.set("Location", location);
    if (!had_type && (method == "GET" || method == "HEAD"))
        h.set("Content-Type", "text/html; charset=utf-8");
    w.write_header(302);
    if (!had_type && method == "GET") {
        std::string body = "<a href=\"" + tmpl::html_escape(location) + "\">";
        body += http::status_text(302);
        body += "</a>.\n\n";
        w.write(body);
    }
}

bool answer_directory(http::ResponseWriter& w, std::string_view method, const http::Fields& request,
                      std::string_view request_path, const std::string& open_path,
                      std::int64_t mtime_ns) {
    if (contains_dot_dot(request_path)) {
        answer_plain_error(w, "invalid URL path", 400);
        return true;
    }
    if (is_not_modified_since(method, request, mtime_ns)) {
        answer_not_modified(w);
        return true;
    }
    std::vector<DirectoryEntry> entries;
    switch (list_directory(open_path, entries)) {
        case ListError::forbidden:
            return false;
        case ListError::failed:
            answer_plain_error(w, "Error reading directory", 500);
            return true;
        case ListError::none:
            break;
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    auto& h = w.header();
    set_last_modified(h, mtime_ns);
    h.set("Content-Type", "text/html; charset=utf-8");
    std::string body = "<pre>\n";
    for (const auto& entry : entries) {
        std::string name = entry.name;
        if (entry.is_directory) name.push_back('/');
        body += "<a href=\"";
        body += escape_href(name);
        body += "\">";
        body += tmpl::html_escape(name);
        body += "</a>\n";
    }
    body += "</pre>\n";
    w.write(body);
    return true;
}

}  // namespace rookery::static_files
