// The TLS session code on a memory transport: the input is what a client sends, read
// by an OpenSSL server made from the HTTPS listener's own context (its version and
// cipher rules, the client-hello callback that reads SNI and ALPN and asks for the
// certificate, the session-ticket keys), through the handshake and then the
// application records. The input also goes straight to the SNI and ALPN readers,
// which run before OpenSSL has checked what they read.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "rookery/tls/certificate.hpp"
#include "rookery/tls/client_hello.hpp"
#include "rookery/tls/openssl_start.hpp"
#include "rookery/tls/pem_certificate.hpp"
#include "rookery/tls/server_context.hpp"

namespace {

namespace tls = rookery::tls;

// A self-signed P-256 certificate for "localhost", made once per process.
std::shared_ptr<const tls::Certificate> make_certificate() {
    auto out = std::make_shared<tls::Certificate>();
    out->key.reset(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    X509* x = X509_new();
    out->leaf.reset(x, &X509_free);
    if (!out->key || !x) std::abort();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 365L * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509_set_pubkey(x, out->key.get());
    if (X509_sign(x, out->key.get(), EVP_sha256()) == 0) std::abort();
    return out;
}

tls::ServerContext& server_context() {
    static tls::ServerContext* context = [] {
        tls::start_openssl();
        tls::ServerTlsOptions options;
        options.certificates = std::make_shared<tls::FixedCertificateSource>(make_certificate());
        return new tls::ServerContext(std::move(options));
    }();
    return *context;
}

void serve(const std::uint8_t* data, std::size_t size) {
    SSL* ssl = SSL_new(server_context().context().native_handle());
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    if (!ssl || !in || !out) std::abort();
    BIO_write(in, data, static_cast<int>(size));
    BIO_set_mem_eof_return(in, 0);  // the end of the input is the client's end
    SSL_set_bio(ssl, in, out);
    SSL_set_accept_state(ssl);
    if (SSL_do_handshake(ssl) == 1) {
        (void)tls::is_acme_validation(ssl);
        unsigned char buffer[4096];
        while (SSL_read(ssl, buffer, sizeof buffer) > 0) {
        }
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ERR_clear_error();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    serve(data, size);
    const std::span<const unsigned char> bytes(data, size);
    (void)tls::parse_server_name(bytes);
    (void)tls::parse_alpn(bytes);
    (void)tls::parse_protocol_list(bytes);
    return 0;
}
