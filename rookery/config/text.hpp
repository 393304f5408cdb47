#pragma once
#include <string>
#include <string_view>
#include <vector>

// Text helpers shared by the configuration reader, the store and the
// assignment of settings. White space is Unicode white space in UTF-8.
namespace rookery::config::text {

// Removes white space from both ends.
std::string_view trim_space(std::string_view text);

// Splits at runs of white space; no empty pieces.
std::vector<std::string_view> fields(std::string_view text);

// ASCII letters to lower case; other bytes unchanged.
std::string lower(std::string_view text);

// Lexical clean of a slash-separated path: repeated "/" collapse, "." elements
// go, ".." removes the element before it (never climbing above the root of an
// absolute path), no trailing "/"; the empty result is ".".
std::string clean_path(std::string_view path);

// Removes every occurrence of c from both ends.
std::string_view trim_char(std::string_view text, char c);

}  // namespace rookery::config::text
