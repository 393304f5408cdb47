#pragma once
#include <string>
#include <string_view>

namespace rookery::static_files {

// Compresses data at level 9 (best compression) into the format of encoding:
// "gzip" (RFC 1952) or "deflate" (the zlib format, RFC 1950). Any other encoding
// name returns data unchanged. Throws std::runtime_error with zlib's text when the
// compressor fails (out of memory). Pure; safe from any thread.
std::string compress(std::string_view data, std::string_view encoding);

}  // namespace rookery::static_files
