#include "rookery/tls/ticket_keys.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace rookery::tls {

namespace {

int ring_index() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Fetched once: looking a cipher up by name on every ticket costs more than sealing it.
const EVP_CIPHER* ticket_cipher() {
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    return cipher;
}

bool set_mac_key(EVP_MAC_CTX* mac, TicketKey& key) {
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_octet_string(OSSL_MAC_PARAM_KEY, key.mac_key.data(),
                                                             key.mac_key.size()),
                           OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    return EVP_MAC_CTX_set_params(mac, params) == 1;
}

// OpenSSL's ticket key callback: enc 1 seals a new ticket, 0 opens one. Returns 1 on
// success, 2 when the ticket opened and a new one is to be issued, 0 when no key opens
// it (a full handshake follows), -1 on failure.
int on_ticket_key(SSL* ssl, unsigned char* name, unsigned char* iv, EVP_CIPHER_CTX* cipher,
                  EVP_MAC_CTX* mac, int enc) {
    auto* ring = static_cast<TicketKeys*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ring_index()));
    if (!ring || !ticket_cipher()) return -1;
    if (enc == 1) {
        TicketKey key = ring->sealing_key();
        std::memcpy(name, key.name.data(), key.name.size());
        if (RAND_bytes(iv, EVP_CIPHER_get_iv_length(ticket_cipher())) != 1) return -1;
        int ok =
            EVP_EncryptInit_ex(cipher, ticket_cipher(), nullptr, key.cipher_key.data(), iv) == 1 &&
            set_mac_key(mac, key);
        OPENSSL_cleanse(&key, sizeof key);
        return ok ? 1 : -1;
    }
    auto found = ring->opening_key(name);
    if (!found) return 0;
    int ok =
        set_mac_key(mac, found->key) &&
        EVP_DecryptInit_ex(cipher, ticket_cipher(), nullptr, found->key.cipher_key.data(), iv) == 1;
    // TLS 1.3 clients use a ticket once (RFC 8446 appendix C.4), so every resumed
    // session gets a fresh one; a TLS 1.2 ticket is renewed once its key has aged.
    bool renew = !found->current || SSL_version(ssl) >= TLS1_3_VERSION;
    OPENSSL_cleanse(&found->key, sizeof found->key);
    if (!ok) return -1;
    return renew ? 2 : 1;
}

}  // namespace

TicketKeys::TicketKeys(std::chrono::seconds rotation, int kept,
                       std::function<Clock::time_point()> now)
    : rotation_(rotation), kept_(kept), now_(std::move(now)) {
    add_key();
    next_rotation_ = now_() + rotation_;
}

TicketKeys::~TicketKeys() {
    for (TicketKey& k : keys_) OPENSSL_cleanse(&k, sizeof k);
}

void TicketKeys::add_key() {
    TicketKey key;
    if (RAND_bytes(key.name.data(), key.name.size()) != 1 ||
        RAND_bytes(key.cipher_key.data(), key.cipher_key.size()) != 1 ||
        RAND_bytes(key.mac_key.data(), key.mac_key.size()) != 1)
        throw std::runtime_error("session ticket keys: no random bytes to be had");
    keys_.push_front(key);
    OPENSSL_cleanse(&key, sizeof key);
    while (keys_.size() > static_cast<std::size_t>(kept_) + 1) {
        OPENSSL_cleanse(&keys_.back(), sizeof keys_.back());
        keys_.pop_back();
    }
}

void TicketKeys::rotate_if_due() {
    {
        std::shared_lock lock(mutex_);
        if (now_() < next_rotation_) return;
    }
    std::unique_lock lock(mutex_);
    // Each period that went by without a handshake still ages the ring, so a key is
    // never used past its window however quiet the server was.
    const auto now = now_();
    while (now >= next_rotation_) {
        add_key();
        next_rotation_ += rotation_;
    }
}

TicketKey TicketKeys::sealing_key() {
    rotate_if_due();
    std::shared_lock lock(mutex_);
    return keys_.front();
}

std::optional<TicketKeys::Found> TicketKeys::opening_key(const unsigned char* name) {
    rotate_if_due();
    std::shared_lock lock(mutex_);
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (CRYPTO_memcmp(keys_[i].name.data(), name, keys_[i].name.size()) == 0)
            return Found{keys_[i], i == 0};
    return std::nullopt;
}

void TicketKeys::install(SSL_CTX* ssl_ctx) {
    SSL_CTX_set_ex_data(ssl_ctx, ring_index(), this);
    SSL_CTX_set_tlsext_ticket_key_evp_cb(ssl_ctx, on_ticket_key);
}

}  // namespace rookery::tls
