/*
 * Seals session text with AES-256-GCM so that a client can carry it, and opens it again. seal()
 * draws a fresh nonce, encrypts into one buffer laid out as nonce, cipher text and tag, and
 * encodes that buffer as unpadded base64url. unseal() reverses these steps and yields nothing on
 * any damage. The codec is strict in both directions, so one sealed buffer has exactly one text.
 * key_from_hex() turns configuration text into the key.
 */
#include "rookery/session/seal.hpp"

#include "rookery/session/crypto.hpp"
#include "rookery/session/random.hpp"
#include "rookery/session/store.hpp"

namespace rookery::session {
namespace {

constexpr std::size_t nonce_size = crypto::gcm_nonce_size;
constexpr std::size_t tag_size = crypto::gcm_tag_size;
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string base64url(std::string_view in) {
    std::string out;
    // An upper bound of 4 characters per started group of 3 bytes, although the tail below writes
    // no padding.
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(in[i]) << 16 |
                           static_cast<unsigned char>(in[i + 1]) << 8 |
                           static_cast<unsigned char>(in[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out.push_back(alphabet[(v >> s) & 63]);
    }
    // One leftover byte gives 2 characters and two give 3, so 5 bytes encode to 4 + 3 = 7
    // characters.
    const std::size_t rest = in.size() - i;
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(in[i + 1]) << 8;
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        if (rest == 2) out.push_back(alphabet[(v >> 6) & 63]);
    }
    return out;
}

int digit_of(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

std::optional<std::string> from_base64url(std::string_view in) {
    // A length one more than a multiple of 4 leaves a last digit of only 6 bits, too few for a
    // byte.
    if (in.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(in.size() * 3 / 4);
    unsigned v = 0;
    int bits = 0;
    for (char c : in) {
        const int d = digit_of(c);
        if (d < 0) return std::nullopt;
        // Each digit adds 6 bits. A byte is emitted whenever 8 or more bits are pending, and the
        // rest stay in the low bits.
        v = (v << 6) | static_cast<unsigned>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((v >> bits) & 0xff));
        }
    }
    // Only the canonical text of the bytes is accepted: a last digit whose unused low
    // bits are set would be a second spelling of the same cookie.
    if ((v & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

const unsigned char* bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

std::string seal(const Key& key, std::string_view aad, std::string_view plain) {
    // One buffer holds all three parts: with the 12-byte nonce and 16-byte tag, 10 bytes of plain
    // text make 38 bytes.
    std::string out(nonce_size + plain.size() + tag_size, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    random_bytes(o, nonce_size);
    if (!crypto::gcm_encrypt(key, o, aad, bytes(plain), plain.size(), o + nonce_size,
                             o + nonce_size + plain.size()))
        throw SessionError("session: cannot seal the session cookie");
    return base64url(out);
}

std::optional<std::string> unseal(const Key& key, std::string_view aad, std::string_view sealed) {
    auto raw = from_base64url(sealed);
    // Anything shorter than nonce plus tag cannot be sealed text; an empty plain text seals to
    // exactly that length.
    if (!raw || raw->size() < nonce_size + tag_size) return std::nullopt;
    const auto* r = bytes(*raw);
    const std::size_t text_size = raw->size() - nonce_size - tag_size;
    std::string plain(text_size, '\0');
    // Any failure of gcm_decrypt, including a wrong aad, yields nothing rather than the partly
    // filled plain text.
    if (!crypto::gcm_decrypt(key, r, aad, r + nonce_size, text_size, r + nonce_size + text_size,
                             reinterpret_cast<unsigned char*>(plain.data())))
        return std::nullopt;
    return plain;
}

std::optional<Key> key_from_hex(std::string_view hex) {
    if (hex.size() != 64) return std::nullopt;
    Key key{};
    for (std::size_t i = 0; i < 64; ++i) {
        const char c = hex[i];
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) return std::nullopt;
        // Two digits make each byte, high digit first: for "a5", key[0] is 0x0a after 'a' and 0xa5
        // after '5'.
        key[i / 2] = static_cast<unsigned char>(key[i / 2] << 4 | d);
    }
    return key;
}

}  // namespace rookery::session
