#pragma once
#include <string>

#include "rookery/config/config_error.hpp"
#include "rookery/config/config_sections.hpp"

namespace rookery::config {

// Reads an ini-style configuration file into sections.
//
// Lines are trimmed of white space; empty lines and lines that begin with "#"
// or ";" carry no meaning; "[name]" starts a section (name lower-cased, not
// trimmed); "key = value" sets a key (key trimmed and lower-cased, value
// trimmed, double quotes at its ends removed when it begins with one, then
// "${VAR}" / "${VAR||fallback}" expanded from the environment). "include name"
// reads another file, relative to the including file's directory, and copies
// its keys over. A leading UTF-8 byte-order mark is skipped.
//
// Throws ConfigError when the file or an included one cannot be read (the text
// names the path and the reason), when an include returns to a file that is
// still being read, and, for a line of no known form,
//   read the content error: "<line>", should key = val
ConfigSections parse_config_file(const std::string& path);

}  // namespace rookery::config
