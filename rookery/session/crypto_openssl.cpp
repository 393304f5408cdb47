/*
 * Implements the primitives with OpenSSL: random bytes from RAND_bytes, HMAC through the one-shot
 * HMAC call and comparison with CRYPTO_memcmp. AES-256-GCM runs through an EVP cipher context that
 * is freed on every return.
 */
#include "rookery/session/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace rookery::session::crypto {
namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

// A count above INT_MAX is refused rather than cut down by the cast to int.
bool random_bytes(unsigned char* out, std::size_t n) {
    // RAND_bytes is seeded by getrandom.
    return n <= INT_MAX && RAND_bytes(out, static_cast<int>(n)) == 1;
}

std::array<unsigned char, 32> hmac_sha256(std::string_view key, std::string_view message) {
    std::array<unsigned char, 32> mac{};
    unsigned int mac_size = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes(message), message.size(),
         mac.data(), &mac_size);
    return mac;
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
    // Sizes are compared first, so only the length can show in the timing.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool gcm_encrypt(const Key& key, const unsigned char* nonce, std::string_view aad,
                 const unsigned char* plain, std::size_t n, unsigned char* out,
                 unsigned char* tag) {
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // len receives each step's output count; the final step writes after the bytes the update
    // produced, and for GCM it adds none.
    int len = 0;
    // Each step runs only if the one before returned 1, so the first failure returns false. The
    // update with a null output feeds aad as additional data, and the tag is read only after the
    // final step. OpenSSL's default GCM IV length is twelve bytes, which matches gcm_nonce_size.
    return ctx && n <= INT_MAX &&
           EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
           EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(aad), static_cast<int>(aad.size())) ==
               1 &&
           EVP_EncryptUpdate(ctx.get(), out, &len, plain, static_cast<int>(n)) == 1 &&
           EVP_EncryptFinal_ex(ctx.get(), out + len, &len) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, gcm_tag_size, tag) == 1;
}

bool gcm_decrypt(const Key& key, const unsigned char* nonce, std::string_view aad,
                 const unsigned char* text, std::size_t n, const unsigned char* tag,
                 unsigned char* out) {
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    // The tag is set before the final step, which compares it in constant time.
    return ctx && n <= INT_MAX &&
           EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
           EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(aad), static_cast<int>(aad.size())) ==
               1 &&
           EVP_DecryptUpdate(ctx.get(), out, &len, text, static_cast<int>(n)) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, gcm_tag_size,
                               const_cast<unsigned char*>(tag)) == 1 &&
           EVP_DecryptFinal_ex(ctx.get(), out + len, &len) == 1;
}

}  // namespace rookery::session::crypto
