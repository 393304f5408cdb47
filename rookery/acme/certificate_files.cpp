/*
 * Reads and writes the files that hold keys and certificates, and converts keys, chains and
 * signing requests between the library's objects and PEM or DER text. Text passes into and out of
 * the library through memory BIOs. write_private_file replaces a file through a temporary file
 * beside it. certificate_pem writes the key, the leaf and then the chain, in the order
 * parse_certificate reads them back. Failures throw AcmeError, except in pem_private_key and
 * parse_certificate, which return null or nothing.
 */
#include "rookery/acme/certificate_files.hpp"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "rookery/acme/error.hpp"

namespace rookery::acme {
namespace {

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// The BIO reads the text in place, so the text must outlive the BIO.
Bio memory_bio(std::string_view text) {
    return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
}

// Copies out what has been written into the memory BIO; the pointer belongs to the BIO and is only
// valid until the BIO is freed.
std::string bio_text(BIO* bio) {
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(len));
}

// A time the library cannot convert becomes a default time_point (the epoch), not an error; timegm
// reads the broken-down time as UTC.
std::chrono::system_clock::time_point to_time_point(const ASN1_TIME* t) {
    std::tm tm{};
    if (ASN1_TIME_to_tm(t, &tm) != 1) return {};
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}

// Must be called straight after the failing call, before anything else can change errno.
std::string system_error(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw AcmeError(system_error("cannot read", path));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_private_file(const std::string& path, std::string_view content) {
    // The temporary file sits beside path, in the same directory, so that rename can replace path
    // in one step.
    const std::string temporary = path + ".new";
    ::unlink(temporary.c_str());  // a left-over from a crash; absent as a rule
    // O_EXCL|O_NOFOLLOW: the key never goes into a file someone else planted there.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw AcmeError(system_error("cannot create", temporary));
    // fchmod sets 0600 whatever umask was applied to open's mode.
    bool ok = ::fchmod(fd, 0600) == 0;
    for (std::size_t done = 0; ok && done < content.size();) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        // An interrupted write is retried. A write that returns zero counts as a failure, which
        // ends the loop instead of spinning.
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    // The content is forced to disk before the rename makes it the file at path.
    ok = ok && ::fsync(fd) == 0;
    // The message is built before close, which may change errno.
    std::string failure = ok ? std::string() : system_error("cannot write", temporary);
    ::close(fd);
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0)
        failure = system_error("cannot rename to", path);
    // On any failure the temporary file is removed, and the old file at path is left as it was.
    if (!failure.empty()) {
        ::unlink(temporary.c_str());
        throw AcmeError(failure);
    }
}

std::string private_key_pem(const EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()), BIO_free);
    // Written unencrypted: no cipher and no passphrase.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw AcmeError("cannot write a private key");
    return bio_text(bio.get());
}

Key pem_private_key(std::string_view pem) {
    Bio bio = memory_bio(pem);
    // Text without a readable private key gives null; a key that is read is owned by the returned
    // pointer and freed with EVP_PKEY_free.
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
    return key ? Key(key, EVP_PKEY_free) : Key();
}

std::optional<tls::Certificate> parse_certificate(std::string_view key_pem,
                                                  std::string_view chain_pem) {
    tls::Certificate cert;
    cert.key = pem_private_key(key_pem);
    if (!cert.key) return std::nullopt;
    Bio bio = memory_bio(chain_pem);
    // Reads certificates until the text runs out; the first becomes the leaf and the rest form the
    // chain in their order.
    while (X509* x = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        std::shared_ptr<X509> one(x, X509_free);
        if (!cert.leaf)
            cert.leaf = std::move(one);
        else
            cert.chain.push_back(std::move(one));
    }
    ERR_clear_error();  // the end of the text reads as an error
    // X509_check_private_key compares the leaf's public key with the private key; the queue is
    // cleared again so that a mismatch leaves no entry behind.
    if (!cert.leaf || X509_check_private_key(cert.leaf.get(), cert.key.get()) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    return cert;
}

std::string certificate_pem(const tls::Certificate& cert) {
    Bio bio(BIO_new(BIO_s_mem()), BIO_free);
    // The first failing write skips every later one.
    bool ok = bio && PEM_write_bio_PrivateKey(bio.get(), cert.key.get(), nullptr, nullptr, 0,
                                              nullptr, nullptr) == 1;
    ok = ok && PEM_write_bio_X509(bio.get(), cert.leaf.get()) == 1;
    for (const auto& c : cert.chain) ok = ok && PEM_write_bio_X509(bio.get(), c.get()) == 1;
    if (!ok) throw AcmeError("cannot write a certificate");
    return bio_text(bio.get());
}

Validity validity(const X509* cert) {
    return {to_time_point(X509_get0_notBefore(cert)), to_time_point(X509_get0_notAfter(cert))};
}

bool names_host(const X509* cert, std::string_view host) {
    // With wildcards switched off, a certificate for *.example.org does not name a.example.org.
    return X509_check_host(const_cast<X509*>(cert), host.data(), host.size(),
                           X509_CHECK_FLAG_NO_WILDCARDS, nullptr) == 1;
}

std::string make_csr(std::string_view host, const EVP_PKEY* key) {
    std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)> req(X509_REQ_new(), X509_REQ_free);
    const std::string name(host);
    const std::string san = "DNS:" + name;  // host is a checked name: no "," to split on
    X509_NAME* subject = X509_REQ_get_subject_name(req.get());
    // The host goes both into the subject CN and, as a DNS entry, into the subjectAltName
    // extension.
    bool ok = X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                         reinterpret_cast<const unsigned char*>(name.c_str()),
                                         -1, -1, 0) == 1 &&
              X509_REQ_set_pubkey(req.get(), const_cast<EVP_PKEY*>(key)) == 1;
    STACK_OF(X509_EXTENSION)* exts = sk_X509_EXTENSION_new_null();
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, san.c_str());
    if (ext) sk_X509_EXTENSION_push(exts, ext);
    ok = ok && ext && X509_REQ_add_extensions(req.get(), exts) == 1 &&
         X509_REQ_sign(req.get(), const_cast<EVP_PKEY*>(key), EVP_sha256()) > 0;
    // The stack and its extension are freed here on every path, whether or not they were added.
    sk_X509_EXTENSION_pop_free(exts, X509_EXTENSION_free);
    // The first i2d call, with no output, measures the DER length; the second writes into a string
    // of that size, advancing p.
    int len = ok ? i2d_X509_REQ(req.get(), nullptr) : -1;
    if (len <= 0) throw AcmeError("cannot make a certificate request for " + name);
    std::string der(static_cast<std::size_t>(len), '\0');
    unsigned char* p = reinterpret_cast<unsigned char*>(der.data());
    i2d_X509_REQ(req.get(), &p);
    return der;
}

}  // namespace rookery::acme
