/*
 * Initialises crypto without exit clean-up, then SSL with error strings loaded so reasons read as
 * text; either failing throws.
 */
#include "rookery/tls/openssl_start.hpp"

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <stdexcept>

namespace rookery::tls {

void start_openssl() {
    if (OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1 ||
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                         nullptr) != 1)
        throw std::runtime_error("tls: OpenSSL cannot be initialised");
}

}  // namespace rookery::tls
