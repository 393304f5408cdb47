/*
 * Tests the challenge helpers: the self-signed tls-alpn-01 certificate for a single name, with its
 * critical extension holding the digest; the key authorization string; and the check on ACME
 * tokens.
 */
#include "rookery/acme/challenge.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <openssl/x509v3.h>

#include <cstring>

#include "rookery/acme/account_key.hpp"
#include "rookery/acme/certificate_files.hpp"

namespace rookery::acme {
namespace {

TEST(TlsAlpnCertificate, CarriesTheCriticalDigestOfTheKeyAuthorization) {
    const std::string auth = "token-1.thumbprint";
    tls::Certificate cert = tls_alpn_certificate("www.acme.test", auth);
    X509* x = cert.leaf.get();

    // The certificate's key must match the leaf, and the leaf must be signed with that same key.
    ASSERT_EQ(X509_check_private_key(x, cert.key.get()), 1);
    EXPECT_EQ(X509_verify(x, cert.key.get()), 1);  // self-signed
    EXPECT_TRUE(names_host(x, "www.acme.test"));
    // A parent domain must not match, so the certificate covers exactly the one name.
    EXPECT_FALSE(names_host(x, "acme.test"));

    // The 1 makes OBJ_txt2obj read the text only as a dotted OID, never as a name.
    ASN1_OBJECT* oid = OBJ_txt2obj("1.3.6.1.5.5.7.1.31", 1);
    int at = X509_get_ext_by_OBJ(x, oid, -1);
    ASN1_OBJECT_free(oid);
    ASSERT_GE(at, 0);
    X509_EXTENSION* ext = X509_get_ext(x, at);
    EXPECT_EQ(X509_EXTENSION_get_critical(ext), 1);
    const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(ext);
    // The extension value is a DER OCTET STRING: tag 0x04, length 0x20 (32), then the SHA-256
    // digest of the key authorization, 34 bytes in all.
    unsigned char expected[2 + SHA256_DIGEST_LENGTH] = {0x04, 0x20};
    SHA256(reinterpret_cast<const unsigned char*>(auth.data()), auth.size(), expected + 2);
    ASSERT_EQ(ASN1_STRING_length(value), static_cast<int>(sizeof expected));
    EXPECT_EQ(std::memcmp(ASN1_STRING_get0_data(value), expected, sizeof expected), 0);
}

TEST(KeyAuthorization, TokenDotThumbprint) {
    Key key = new_p256_key();
    // The token is joined to the key's JWK thumbprint by a single dot.
    EXPECT_EQ(key_authorization("abc_-1", key.get()), "abc_-1." + jwk_thumbprint(key.get()));
}

TEST(Token, OnlyBase64urlCharacters) {
    // The first case has the 43-character length of a 32-byte value in base64url. The false cases
    // cover empty input, slashes and dots, a space, a percent escape and padding.
    struct {
        const char* text;
        bool ok;
    } cases[] = {{"LoqXcYV8q5ONbJQxbmR7SCTNo3tiAXDfowyjxAjEuX0", true},
                 {"a-b_c", true},
                 {"", false},
                 {"../../etc/passwd", false},
                 {"a b", false},
                 {"a%2F", false},
                 {"a=", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_token(c.text), c.ok);
    }
}

}  // namespace
}  // namespace rookery::acme
