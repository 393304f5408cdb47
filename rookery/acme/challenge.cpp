/*
 * Builds what the challenges answer with: the key authorization string, a self-signed tls-alpn-01
 * certificate carrying the digest of that string, and a check on tokens the server supplies. The
 * certificate is assembled step by step under one ok flag. The first library call that fails skips
 * every later step and ends in a single AcmeError.
 */
#include "rookery/acme/challenge.hpp"

#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509v3.h>

#include "rookery/acme/account_key.hpp"
#include "rookery/acme/error.hpp"

namespace rookery::acme {

std::string key_authorization(std::string_view token, const EVP_PKEY* account_key) {
    return std::string(token) + "." + jwk_thumbprint(account_key);
}

tls::Certificate tls_alpn_certificate(std::string_view host, std::string_view key_auth) {
    const std::string name(host);
    tls::Certificate cert;
    cert.key = new_p256_key();
    std::shared_ptr<X509> x(X509_new(), X509_free);
    cert.leaf = x;

    unsigned char serial[16];
    // Sixteen random bytes make the serial number.
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f;  // a positive serial number
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    bool ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x.get())) != nullptr;
    BN_free(bn);

    // Version value 2 means X.509 v3, which extensions need. The validity runs from an hour before
    // now to seven days after, an hour's slack for a validating server whose clock runs behind.
    ok = ok && X509_set_version(x.get(), 2) == 1 &&
         X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600) != nullptr &&
         X509_gmtime_adj(X509_getm_notAfter(x.get()), 7 * 24 * 3600) != nullptr &&
         X509_set_pubkey(x.get(), cert.key.get()) == 1;
    // The issuer is set to the subject, which makes the certificate self-signed together with
    // signing on its own key.
    X509_NAME* subject = X509_get_subject_name(x.get());
    ok = ok &&
         X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(name.c_str()), -1,
                                    -1, 0) == 1 &&
         X509_set_issuer_name(x.get(), subject) == 1;

    const std::string san = "DNS:" + name;  // a checked host name: nothing to split on
    X509_EXTENSION* alt = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, san.c_str());
    ok = ok && alt && X509_add_ext(x.get(), alt, -1) == 1;
    X509_EXTENSION_free(alt);

    // extnValue is the DER of an OCTET STRING of the digest, itself in an OCTET STRING.
    unsigned char value[2 + SHA256_DIGEST_LENGTH] = {0x04, SHA256_DIGEST_LENGTH};
    // The two leading bytes are the inner OCTET STRING's tag and length, and the 32-byte digest
    // fills bytes 2 to 33.
    SHA256(reinterpret_cast<const unsigned char*>(key_auth.data()), key_auth.size(), value + 2);
    ASN1_OBJECT* oid = OBJ_txt2obj("1.3.6.1.5.5.7.1.31", 1);
    ASN1_OCTET_STRING* der = ASN1_OCTET_STRING_new();
    ok = ok && oid && der && ASN1_OCTET_STRING_set(der, value, sizeof value) == 1;
    // The 1 marks the extension critical.
    X509_EXTENSION* id = ok ? X509_EXTENSION_create_by_OBJ(nullptr, oid, 1, der) : nullptr;
    ok = ok && id && X509_add_ext(x.get(), id, -1) == 1;
    // The extension, octet string and object are freed here on every path, success or failure.
    X509_EXTENSION_free(id);
    ASN1_OCTET_STRING_free(der);
    ASN1_OBJECT_free(oid);

    // Signed with the certificate's own fresh key, not the account key.
    ok = ok && X509_sign(x.get(), cert.key.get(), EVP_sha256()) > 0;
    if (!ok) throw AcmeError("cannot make the tls-alpn-01 certificate for " + name);
    return cert;
}

// An empty text is no token, and any character outside A–Z, a–z, 0–9, "-" and "_" rejects it.
bool is_token(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace rookery::acme
