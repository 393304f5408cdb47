/*
 * Keeps only the oldest queued error; an error code without a registered reason string also yields
 * fallback.
 */
#include "rookery/tls/openssl_error.hpp"

#include <openssl/err.h>

namespace rookery::tls {

std::string take_openssl_error(const std::string& fallback) {
    unsigned long first = ERR_get_error();
    ERR_clear_error();
    if (first == 0) return fallback;
    const char* reason = ERR_reason_error_string(first);
    return reason ? reason : fallback;
}

}  // namespace rookery::tls
