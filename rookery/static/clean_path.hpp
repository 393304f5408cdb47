#pragma once
#include <string>
#include <string_view>

namespace rookery::static_files {

// Cleans a request path lexically: "/" and "\" both separate elements, runs of
// separators collapse, "." elements drop, ".." removes the element before it (at the
// root it is dropped), a trailing separator goes; the result is rooted, written
// with "/" only and never holds a ".." element ("/static\css/../a.css" -> "/static/a.css",
// "" -> "/"). Pure.
std::string clean_request_path(std::string_view path);
// The same into out, reusing its capacity.
void clean_request_path(std::string_view path, std::string& out);

// Cleans a slash-separated path the same way with "/" as the only separator; a path
// that is not rooted stays relative ("static/./css" -> "static/css", "a/.." -> ".",
// "../x" keeps its leading ".."). Pure.
std::string clean_slash_path(std::string_view path);

// Reports whether path holds a ".." element, "/" and "\" both separating elements.
bool contains_dot_dot(std::string_view path);

// Joins dir and the rooted, cleaned rest of a request path into a file path and
// cleans it ("static" + "/css/a.css" -> "static/css/a.css"; rest "/" gives dir
// cleaned). An empty dir stands for the working directory ("."). Pure.
std::string join_file_path(std::string_view dir, std::string_view rest);
// The same into out, reusing its capacity; out must not alias dir or rest.
void join_file_path(std::string_view dir, std::string_view rest, std::string& out);

}  // namespace rookery::static_files
