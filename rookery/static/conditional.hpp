#pragma once
#include <cstdint>
#include <string_view>

#include "rookery/http/fields.hpp"

namespace rookery::static_files {

// What the preconditions of RFC 7232 say about a GET or HEAD of a representation.
enum class Precondition {
    proceed,       // answer normally
    not_modified,  // 304: If-None-Match or If-Modified-Since found the client's copy current
    failed,        // 412: If-Match or If-Unmodified-Since failed
};

// The representation the conditions are evaluated against.
struct Validators {
    std::int64_t mtime_ns = 0;  // 0: no modification time known
    std::string_view etag;      // the entity tag sent, "" when none
};

// Evaluates If-Match, If-Unmodified-Since, If-None-Match and If-Modified-Since in the
// order of RFC 7232 section 6. Date comparisons use whole seconds; a date that does
// not parse is ignored. Pure.
Precondition check_preconditions(std::string_view method, const http::Fields& request,
                                 const Validators& v);

// Reports whether If-Modified-Since alone says the client's copy is current (for
// answers that carry only a modification time, as the directory listing). Pure.
bool is_not_modified_since(std::string_view method, const http::Fields& request,
                           std::int64_t mtime_ns);

// Reports whether a Range field may be honoured: true without If-Range, else when
// If-Range names the current entity tag (strong match) or exactly the modification
// time (RFC 7233 section 3.2). Pure.
bool is_range_allowed(std::string_view method, const http::Fields& request, const Validators& v);

// The modification time in whole seconds, rounded down.
std::int64_t unix_seconds(std::int64_t mtime_ns);

}  // namespace rookery::static_files
