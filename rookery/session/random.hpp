#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace rookery::session {

// Fills out with n bytes from the operating system's random source (crypto.hpp).
// Throws SessionError when the source fails: a
// predictable id is worse than no session.
void random_bytes(unsigned char* out, std::size_t n);

// A new session id: 128 random bits as 32 lower-case hex digits.
std::string new_id();

// Reports whether text has the form of a session id (32 lower-case hex digits).
// Checked before an id reaches a file name or a store lookup.
bool is_id(std::string_view text);

// Lower-case hex of the bytes.
std::string hex(const unsigned char* bytes, std::size_t n);

}  // namespace rookery::session
