#pragma once
#include <array>
#include <cstddef>
#include <string_view>

// The few primitives sessions and XSRF tokens need, from the platform's crypto library:
// OpenSSL on Linux (crypto_openssl.cpp), Windows' CNG (bcrypt) on Windows
// (crypto_windows.cpp). Any thread.
namespace rookery::session::crypto {

using Key = std::array<unsigned char, 32>;
constexpr std::size_t gcm_nonce_size = 12;
constexpr std::size_t gcm_tag_size = 16;

// Fills out with n bytes of the operating system's random source. Reports whether the
// source delivered.
bool random_bytes(unsigned char* out, std::size_t n);

// HMAC-SHA-256 of message under key.
std::array<unsigned char, 32> hmac_sha256(std::string_view key, std::string_view message);

// Reports whether a and b hold the same bytes, in a time that depends on the length only.
bool equal_in_constant_time(std::string_view a, std::string_view b);

// AES-256-GCM: encrypts the n bytes at plain into out (n bytes) and writes the tag,
// binding aad. Reports whether the library succeeded.
bool gcm_encrypt(const Key& key, const unsigned char* nonce, std::string_view aad,
                 const unsigned char* plain, std::size_t n, unsigned char* out, unsigned char* tag);

// Decrypts the n bytes at text into out when tag authenticates them with aad under key;
// reports whether it does (out is then unspecified).
bool gcm_decrypt(const Key& key, const unsigned char* nonce, std::string_view aad,
                 const unsigned char* text, std::size_t n, const unsigned char* tag,
                 unsigned char* out);

}  // namespace rookery::session::crypto
