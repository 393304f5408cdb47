#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "rookery/http/fields.hpp"
#include "rookery/http/response_writer.hpp"
#include "rookery/static/file_cache.hpp"
#include "rookery/static/mime_registry.hpp"

namespace rookery::static_files {

// What the static-file step reads from the settings. Final before the first request.
struct StaticOptions {
    // The static mapping: URL prefix ("/static", or "/") to directory ("static"). A
    // relative directory is taken below working_dir.
    std::map<std::string, std::string> static_dirs{{"/static", "static"}};
    bool directory_index = false;  // "DirectoryIndex"
    bool enable_gzip = false;      // "EnableGzip"
    // "StaticExtensionsToGzip": compared without regard to case.
    std::vector<std::string> extensions_to_gzip{".css", ".js"};
    // The methods response compression serves, compared exactly; its start hook may
    // change the list.
    std::vector<std::string> compression_methods{"GET"};
    // Run mode "dev": a file that cannot be read is reported through warn.
    bool dev_mode = false;
    // Where relative paths start; empty: the process's working directory.
    std::string working_dir;
    // The development warning, given the message's three parts: the text "Can't
    // compress the file:", the file path and the failure's text. Called only in
    // dev_mode; empty: a warning line of the process's logger.
    std::function<void(std::string_view text, std::string_view path, std::string_view error)> warn;
    // The registry that gives file answers their Content-Type; null: the process's.
    const MimeRegistry* mime = nullptr;
};

// The options with the cache the step fills: one per process (the application's),
// or one per test.
struct StaticFiles {
    StaticOptions options;
    FileCache cache;
};

// What the step needs of one request.
struct StaticRequest {
    std::string_view method;     // as sent: only exactly "GET" and "HEAD" are served
    std::string_view path;       // percent-decoded, without the query
    std::string_view raw_query;  // the text after "?", undecoded; empty without one
    const http::Fields& fields;  // the request's header fields
    // Answers the request with the error answer of a code text ("403"), as the
    // request road does; asked for a directory that may not be shown. Must not be
    // empty; it must not run the static-file step again on this thread.
    const std::function<void(std::string_view code)>& answer_error;
};

// The static-file step. Answers the request completely through w when it is a
// static request: a file or directory below a mapped directory, or "/favicon.ico" or
// "/robots.txt" below the working directory or a mapped directory. Returns whether it
// answered; when it returns false it wrote nothing and the request road goes on.
//
// No request path leaves the mapped directories: the path is cleaned first ("\" counts
// as "/", ".." cannot climb above the root), so only symbolic links inside a directory
// lead elsewhere. Cached content is answered without copying it.
//
// Runs on the request's thread, many at a time; files.cache is the only state it
// changes. Throws only what memory allocation and the callbacks throw.
bool try_answer(const StaticRequest& request, http::ResponseWriter& w, StaticFiles& files);

}  // namespace rookery::static_files
