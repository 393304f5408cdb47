#pragma once
#include <string>
#include <string_view>

#include "rookery/template/escape/content.hpp"

// The escapers and filters for URLs in attributes and style. Pure functions,
// safe from any thread.
namespace rookery::tmpl::escape {

// A value where a URL starts: URL passes; else the text when its scheme (if
// any) is http, https or mailto, any case, otherwise "#ZgotmplZ", which keeps
// "javascript:" and "data:" URLs out of the page.
std::string url_filter(std::string_view s, Content k);

// Reports whether s has no scheme or one of http, https, mailto.
bool is_safe_url(std::string_view s);

// A URL or part of one before any "?": percent-encodes what is not allowed in
// a URL (spaces, quotes, "<", non-ASCII bytes) and leaves valid "%xx" escapes
// and the reserved characters alone.
std::string url_normalize(std::string_view s, Content k);

// A value in a query or fragment: percent-encodes everything but the
// unreserved characters (letters, digits, "-", ".", "_", "~"). A URL value is
// normalised instead.
std::string url_escape(std::string_view s, Content k);

// url_filter, url_normalize and url_escape in a form that allocates nothing
// for text they leave alone: append the result to out and report true, or
// report false (out untouched) when the result is s itself.
bool url_filter_into(std::string_view s, Content k, std::string& out);
bool url_normalize_into(std::string_view s, Content k, std::string& out);
bool url_escape_into(std::string_view s, Content k, std::string& out);

// A value in a srcset attribute: Srcset passes; a URL is normalised with ","
// encoded; else each comma-separated candidate keeps a safe URL (normalised)
// and metadata of letters, digits and spaces, and becomes "#ZgotmplZ" otherwise.
std::string srcset_filter_and_escape(std::string_view s, Content k);

}  // namespace rookery::tmpl::escape
