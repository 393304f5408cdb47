/*
 * Implements the primitives with CNG. The AES and HMAC-SHA-256 algorithm providers are opened once
 * per process in function-local statics, whose initialisation C++ makes thread-safe. Each
 * encryption or decryption makes a key object from the 32 key bytes, uses it for one call and
 * destroys it. A provider that fails to open stays closed, and every later call that needs it
 * fails.
 */
#include "rookery/session/crypto.hpp"

// bcrypt.h needs the types of windows.h before it.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <climits>

namespace rookery::session::crypto {
namespace {

// NTSTATUS success and informational codes are non-negative; warnings and errors are negative.
bool ok(NTSTATUS status) { return status >= 0; }

// CNG takes non-const byte pointers even for input it only reads, hence the const_cast.
PUCHAR bytes(std::string_view s) { return reinterpret_cast<PUCHAR>(const_cast<char*>(s.data())); }

// An algorithm provider opened once per process: opening is the costly step, and an
// open provider may be used from any thread.
class Provider {
  public:
    Provider(LPCWSTR algorithm, ULONG flags) {
        // A failed open nulls the handle, which get() then reports and the destructor skips.
        if (!ok(BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, flags)))
            handle_ = nullptr;
    }
    ~Provider() {
        if (handle_) BCryptCloseAlgorithmProvider(handle_, 0);
    }
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;
    BCRYPT_ALG_HANDLE get() const { return handle_; }

  private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// AES in GCM mode, the chaining mode set once on the provider.
class GcmProvider : public Provider {
  public:
    GcmProvider() : Provider(BCRYPT_AES_ALGORITHM, 0) {
        auto* mode = reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM));
        // sizeof the wide literal counts its terminating null, and the property size includes it.
        ready_ = get() && ok(BCryptSetProperty(get(), BCRYPT_CHAINING_MODE, mode,
                                               sizeof(BCRYPT_CHAIN_MODE_GCM), 0));
    }
    bool ready() const { return ready_; }

  private:
    bool ready_ = false;
};

BCRYPT_ALG_HANDLE aes_gcm() {
    // Made on first use; if opening the provider or setting the mode failed, every call returns
    // null from then on.
    static const GcmProvider aes;
    return aes.ready() ? aes.get() : nullptr;
}

class KeyHandle {
  public:
    explicit KeyHandle(const Key& key) {
        BCRYPT_ALG_HANDLE alg = aes_gcm();
        if (!alg || !ok(BCryptGenerateSymmetricKey(alg, &handle_, nullptr, 0,
                                                   const_cast<PUCHAR>(key.data()),
                                                   static_cast<ULONG>(key.size()), 0)))
            handle_ = nullptr;
    }
    ~KeyHandle() {
        if (handle_) BCryptDestroyKey(handle_);
    }
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;
    BCRYPT_KEY_HANDLE get() const { return handle_; }

  private:
    BCRYPT_KEY_HANDLE handle_ = nullptr;
};

BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO mode_info(const unsigned char* nonce, std::string_view aad,
                                                unsigned char* tag) {
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    // The macro zeroes the structure and sets its size and version. The pointers below are
    // borrowed, so info must not outlive nonce, aad or tag.
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    info.pbNonce = const_cast<PUCHAR>(nonce);
    info.cbNonce = gcm_nonce_size;
    info.pbAuthData = bytes(aad);
    info.cbAuthData = static_cast<ULONG>(aad.size());
    // For encryption CNG writes the tag here; for decryption it reads the expected tag from here.
    info.pbTag = tag;
    info.cbTag = gcm_tag_size;
    return info;
}

}  // namespace

bool random_bytes(unsigned char* out, std::size_t n) {
    // A null algorithm handle with the system-preferred flag draws from the system RNG without
    // opening a provider.
    return n <= ULONG_MAX && ok(BCryptGenRandom(nullptr, out, static_cast<ULONG>(n),
                                                BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

std::array<unsigned char, 32> hmac_sha256(std::string_view key, std::string_view message) {
    static const Provider sha256(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
    std::array<unsigned char, 32> mac{};
    BCRYPT_HASH_HANDLE hash = nullptr;
    // A failure leaves the zero MAC, which verifies no token that a working
    // provider signed.
    if (sha256.get() && ok(BCryptCreateHash(sha256.get(), &hash, nullptr, 0, bytes(key),
                                            static_cast<ULONG>(key.size()), 0))) {
        // The hash is finished only when the data went in, and it is destroyed whenever it was
        // created.
        if (ok(BCryptHashData(hash, bytes(message), static_cast<ULONG>(message.size()), 0)))
            BCryptFinishHash(hash, mac.data(), static_cast<ULONG>(mac.size()), 0);
        BCryptDestroyHash(hash);
    }
    return mac;
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // volatile makes the loop check every byte instead of stopping at the first difference: "ab"
    // against "ac" ORs in 'b'^'c' = 1 and returns false.
    volatile unsigned char differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        differ = static_cast<unsigned char>(differ | (a[i] ^ b[i]));
    return differ == 0;
}

bool gcm_encrypt(const Key& key, const unsigned char* nonce, std::string_view aad,
                 const unsigned char* plain, std::size_t n, unsigned char* out,
                 unsigned char* tag) {
    KeyHandle k(key);
    // An n above ULONG_MAX is refused before the cast would cut it down.
    if (!k.get() || n > ULONG_MAX) return false;
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = mode_info(nonce, aad, tag);
    ULONG written = 0;
    // GCM adds no padding, so the output is n bytes. No chaining flags are passed, so the whole
    // message goes in one call. written is not read.
    return ok(BCryptEncrypt(k.get(), const_cast<PUCHAR>(plain), static_cast<ULONG>(n), &info,
                            nullptr, 0, out, static_cast<ULONG>(n), &written, 0));
}

bool gcm_decrypt(const Key& key, const unsigned char* nonce, std::string_view aad,
                 const unsigned char* text, std::size_t n, const unsigned char* tag,
                 unsigned char* out) {
    KeyHandle k(key);
    if (!k.get() || n > ULONG_MAX) return false;
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info =
        mode_info(nonce, aad, const_cast<unsigned char*>(tag));
    ULONG written = 0;
    // BCryptDecrypt checks the tag and fails with STATUS_AUTH_TAG_MISMATCH.
    return ok(BCryptDecrypt(k.get(), const_cast<PUCHAR>(text), static_cast<ULONG>(n), &info,
                            nullptr, 0, out, static_cast<ULONG>(n), &written, 0));
}

}  // namespace rookery::session::crypto
