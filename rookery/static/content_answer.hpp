#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "rookery/http/fields.hpp"
#include "rookery/http/response_writer.hpp"
#include "rookery/static/mime_registry.hpp"

namespace rookery::static_files {

// A representation to answer with: its name (a file path, for the type by extension),
// its modification time (0: unknown) and its bytes, shared and never changed.
struct Content {
    std::string_view name;
    std::int64_t mtime_ns = 0;
    std::shared_ptr<const std::string> bytes;
};

// The HTTP server's standard content answer to a GET or HEAD, written through w:
// - Last-Modified from the modification time (none when it is 0);
// - the preconditions of RFC 7232: 304 (If-None-Match, If-Modified-Since) or 412
//   (If-Match, If-Unmodified-Since), without a body;
// - Content-Type, unless the header holds one: by the extension of the name from
//   mime, else sniffed from the first 512 bytes;
// - byte ranges of RFC 7233 (subject to If-Range): 206 with Content-Range for one,
//   multipart/byteranges for several, 416 with "Content-Range: bytes */SIZE" when none
//   can be satisfied (a plain-text error); ranges adding up to more than the content
//   are ignored;
// - Accept-Ranges "bytes", and Content-Length of what is sent unless the header holds
//   a Content-Encoding.
// The body references the shared bytes rather than copying them. The writer drops the
// body of an answer to HEAD.
void answer_content(std::string_view method, const http::Fields& request, http::ResponseWriter& w,
                    const Content& content, const MimeRegistry& mime);

// The extension of the last element of path: from its last "." on ("a/b.tar.gz" ->
// ".gz"), or empty text. Pure.
std::string_view extension_of(std::string_view path);

}  // namespace rookery::static_files
