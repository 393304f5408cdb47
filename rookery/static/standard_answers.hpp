#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "rookery/http/fields.hpp"
#include "rookery/http/response_writer.hpp"

namespace rookery::static_files {

// The HTTP server's standard answers that file serving relies on. Each writes a
// complete answer through w; none throws but for memory. Not thread-safe per writer.

// A plain-text error: drops Content-Length, sets Content-Type "text/plain;
// charset=utf-8" and X-Content-Type-Options "nosniff", writes status and text + "\n".
void answer_plain_error(http::ResponseWriter& w, std::string_view text, int status);

// "404 page not found" as a plain-text error.
void answer_not_found(http::ResponseWriter& w);

// 304: drops Content-Type, Content-Length and Content-Encoding, which describe a body
// that is not sent, and writes the status.
void answer_not_modified(http::ResponseWriter& w);

// A 302 redirect to path (rooted) followed by "?" and raw_query when raw_query is not
// empty. Location is path cleaned (trailing "/" kept) with the bytes that cannot stand
// in a URL path (controls, blank, non-ASCII, "%", "?", "#") percent-escaped, then the
// query. GET and HEAD get Content-Type "text/html; charset=utf-8" unless one is set;
// GET gets the body <a href="LOCATION">Found</a>. and two LF.
void answer_redirect(http::ResponseWriter& w, std::string_view method, std::string_view path,
                     std::string_view raw_query);

// The directory answer for the directory at open_path, asked for by request_path
// (percent-decoded, not cleaned): 400 "invalid URL path" when request_path holds a
// ".." element; 304 when If-Modified-Since finds the directory unchanged; else
// Last-Modified, Content-Type "text/html; charset=utf-8" and "<pre>\n", one line
// <a href="NAME">NAME</a> per entry sorted by name (a directory's name ends in "/"; the
// text HTML-escaped, the link percent-escaped), "</pre>\n". A directory that cannot be
// read gives 500 "Error reading directory". Returns false, writing nothing, when the
// platform forbids reading the directory: the caller answers that.
bool answer_directory(http::ResponseWriter& w, std::string_view method, const http::Fields& request,
                      std::string_view request_path, const std::string& open_path,
                      std::int64_t mtime_ns);

// Sets Last-Modified to the IMF-fixdate of mtime_ns unless it is 0 (unknown).
void set_last_modified(http::Fields& header, std::int64_t mtime_ns);

}  // namespace rookery::static_files
