/*
 * Makes session ids from the operating system's random source, writes bytes as hex, and checks
 * presented text for the exact form of an id.
 */
#include "rookery/session/random.hpp"

#include "rookery/session/crypto.hpp"
#include "rookery/session/store.hpp"

namespace rookery::session {
namespace {

constexpr std::size_t id_bytes = 16;

}  // namespace

void random_bytes(unsigned char* out, std::size_t n) {
    if (!crypto::random_bytes(out, n))
        throw SessionError("session: the random source failed");
}

std::string hex(const unsigned char* bytes, std::size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(n * 2, '0');
    for (std::size_t i = 0; i < n; ++i) {
        // The high nibble comes first: byte 0x3c becomes "3c".
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0xf];
    }
    return out;
}

std::string new_id() {
    unsigned char bytes[id_bytes];
    random_bytes(bytes, sizeof bytes);
    return hex(bytes, sizeof bytes);
}

bool is_id(std::string_view text) {
    // Upper-case digits are refused, so each id has exactly one spelling, the one hex() writes.
    if (text.size() != id_bytes * 2) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace rookery::session
