#include "rookery/tls/trust_file.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <fstream>
#include <iterator>

namespace rookery::tls {

std::optional<ClientTrust> load_trust_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;

    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), &BIO_free);
    ClientTrust trust;
    // Like a pool that takes what it can: blocks that are not certificates are skipped.
    while (X509* x = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        trust.authorities.emplace_back(x, &X509_free);
    ERR_clear_error();  // the end of the input reads as "no start line"
    if (trust.authorities.empty()) return std::nullopt;
    return trust;
}

}  // namespace rookery::tls
