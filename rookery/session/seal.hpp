#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "rookery/session/crypto.hpp"

namespace rookery::session {

using Key = crypto::Key;

// Encrypts and authenticates plain with AES-256-GCM under key, binding aad to it:
// base64url (no padding) of a random 12-byte nonce, the cipher text and the 16-byte tag.
std::string seal(const Key& key, std::string_view aad, std::string_view plain);

// The plain text of a sealed text, or nothing when it was not sealed under key with
// that aad, or was changed in any way.
std::optional<std::string> unseal(const Key& key, std::string_view aad, std::string_view sealed);

// The 32 bytes written as 64 hex digits (either case), or nothing.
std::optional<Key> key_from_hex(std::string_view hex);

}  // namespace rookery::session
