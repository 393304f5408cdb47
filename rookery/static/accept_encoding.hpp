#pragma once
#include <string_view>

namespace rookery::static_files {

// Chooses the content coding for a static file from the first value of a request's
// Accept-Encoding field: "gzip", "deflate" or empty text (no compression).
//
// The pieces between "," are trimmed of white space; a piece's coding name (before any
// ";") must be exactly "gzip", "deflate", "*" (gzip) or "identity" (none), else it is
// skipped. A piece without a weight decides at once. A piece "name;q=W" competes by W
// (every "q=" removed, then read as a decimal number; unreadable counts as 0, and 0
// skips it); the first of equal weights wins. Pieces of three or more ";" parts are
// skipped. The result is a static text. Pure.
std::string_view choose_encoding(std::string_view accept_encoding);

}  // namespace rookery::static_files
