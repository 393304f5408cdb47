#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace rookery::template_funcs {

// A "substr" call that cannot give a part; what() names the reason.
class SubstrError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The part of text that starts at character start and holds length characters,
// counting UTF-8 characters, not bytes (a byte that starts no valid character counts as
// one and comes back as U+FFFD). A negative start counts as 0; a start beyond the last
// character wraps around modulo the number of characters; the part is cut at the end of
// the text. Throws SubstrError for an empty text with a start above 0 and for a length
// that ends the part before its start.
std::string substr(std::string_view text, std::int64_t start, std::int64_t length);

}  // namespace rookery::template_funcs
