/*
 * Loads a leaf certificate, its chain and its private key from two PEM files and checks that the
 * key belongs to the leaf. It also provides a source that serves that one certificate. Both files
 * are read whole into memory and parsed through memory BIOs. Every failure becomes a
 * CertificateError naming the file, and once parsing has begun OpenSSL's error queue is cleared
 * before each throw.
 */
#include "rookery/tls/pem_certificate.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "rookery/tls/openssl_error.hpp"

namespace rookery::tls {

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::string reason = std::strerror(errno);
        // strerror text begins with a capital ("No such file..."), which is lowered to fit the
        // "open <path>: reason" form.
        if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
        throw CertificateError("open " + path + ": " + reason);
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only bad() counts, since reaching the end of the file also sets failbit.
    if (in.bad()) throw CertificateError("read " + path + ": input/output error");
    return text;
}

std::unique_ptr<BIO, decltype(&BIO_free)> memory_bio(const std::string& text) {
    return {BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), &BIO_free};
}

// An encrypted key would need a pass phrase typed in; a server has no one to type it.
int no_pass_phrase(char*, int, int, void*) { return -1; }

}  // namespace

std::shared_ptr<const Certificate> load_certificate_files(const std::string& certificate_file,
                                                          const std::string& key_file) {
    const std::string cert_text = read_file(certificate_file);
    const std::string key_text = read_file(key_file);
    // Starts from an empty queue so the peek below sees only errors from these reads.
    ERR_clear_error();

    auto out = std::make_shared<Certificate>();
    auto bio = memory_bio(cert_text);
    // The first certificate read becomes the leaf, and each later one is appended to the chain in
    // file order.
    while (X509* x = PEM_read_bio_X509(bio.get(), nullptr, no_pass_phrase, nullptr)) {
        std::shared_ptr<X509> cert(x, &X509_free);
        if (!out->leaf)
            out->leaf = std::move(cert);
        else
            out->chain.push_back(std::move(cert));
    }
    // Reading stops at the end of the input with "no start line"; any other reason
    // is a broken certificate.
    unsigned long last = ERR_peek_last_error();
    if (ERR_GET_REASON(last) == PEM_R_NO_START_LINE)
        ERR_clear_error();
    else if (last != 0)
        throw CertificateError(certificate_file + ": " + take_openssl_error("bad certificate"));
    // Also reached when the file holds text but no PEM certificate block, since reading then ends
    // at once with "no start line".
    if (!out->leaf) throw CertificateError(certificate_file + ": no PEM certificate in it");

    // "BEGIN PRIVATE KEY", "BEGIN EC PRIVATE KEY", "BEGIN RSA PRIVATE KEY", ...
    if (key_text.find("PRIVATE KEY-----") == std::string::npos)
        throw CertificateError(key_file + ": no PEM private key in it");
    auto key_bio = memory_bio(key_text);
    // Only the first private key in the file is read.
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio.get(), nullptr, no_pass_phrase, nullptr);
    if (!key) {
        ERR_clear_error();
        throw CertificateError(key_file + ": private key unreadable (encrypted or malformed)");
    }
    out->key.reset(key, &EVP_PKEY_free);
    // Compares the key with the leaf's public key, so a key for an intermediate is refused too.
    if (X509_check_private_key(out->leaf.get(), key) != 1) {
        ERR_clear_error();
        throw CertificateError(key_file + ": private key does not match the certificate in " +
                               certificate_file);
    }
    return out;
}

std::shared_ptr<const Certificate> FixedCertificateSource::choose(std::string_view,
                                                                  bool acme_tls_alpn) {
    // The handshake treats null as having no certificate and refuses the connection.
    if (acme_tls_alpn) return nullptr;
    return certificate_;
}

}  // namespace rookery::tls
