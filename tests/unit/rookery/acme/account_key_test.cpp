/*
 * Tests the ACME account key helpers. load_or_create_account_key must make an owner-only key file
 * once and read the same key back later, and must refuse, and leave untouched, a file holding
 * anything but a P-256 key. jwk must pad coordinates to full width, and sign_es256 must yield a
 * raw signature that OpenSSL verifies once it is converted to DER.
 */
#include "rookery/acme/account_key.hpp"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "pebble.hpp"
#include "rookery/acme/certificate_files.hpp"
#include "rookery/acme/error.hpp"

namespace rookery::acme {
namespace {

TEST(AccountKey, MadeOnceOwnerOnlyThenReused) {
    pebble_test::TempDir dir;
    const std::string path = dir.file("acme_account.key");
    ::umask(022);  // the file must not follow a permissive umask
    // The first call finds no file and creates one; the second must load that same file, which the
    // equal thumbprints show.
    Key made = load_or_create_account_key(path);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the permission bits are compared; 0644 would mean the umask had been followed.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Key again = load_or_create_account_key(path);
    EXPECT_EQ(jwk_thumbprint(made.get()), jwk_thumbprint(again.get()));
}

TEST(AccountKey, FileThatIsNoP256KeyIsRefusedAndKept) {
    pebble_test::TempDir dir;
    // An RSA key and a P-384 key both parse as keys, so these cases test the type and curve
    // checks, not just parsing.
    const std::string rsa = pebble_test::shell("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 2>/dev/null");
    const std::string p384 = pebble_test::shell("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 2>/dev/null");
    for (const std::string& content : {std::string("not a key\n"), rsa, p384}) {
        const std::string path = dir.file("acme_account.key");
        // The same path is overwritten for each case, so each call sees only the current content.
        std::ofstream(path) << content;
        EXPECT_THROW(load_or_create_account_key(path), AcmeError);
        // After the refusal the file must be unchanged byte for byte, not replaced by a new key.
        EXPECT_EQ(read_file(path), content);
    }
}

TEST(AccountKey, JwkKeepsLeadingZerosAndSignatureVerifies) {
    // About one coordinate in 128 is below 2^248; two thousand keys find one.
    bool short_coordinate_seen = false;
    for (int i = 0; i < 2000; ++i) {
        Key key = new_p256_key();
        auto j = nlohmann::json::parse(jwk(key.get()));
        // 32 bytes are 256 bits, which unpadded base64url writes in ceil(256/6) = 43 characters. A
        // 31-byte coordinate that was not padded to full width would give ceil(248/6) = 42.
        ASSERT_EQ(j["x"].get<std::string>().size(), 43u);  // 32 bytes in base64url
        ASSERT_EQ(j["y"].get<std::string>().size(), 43u);
        for (const char* coordinate : {"qx", "qy"}) {
            BIGNUM* v = nullptr;
            // Reads the raw coordinate as a BIGNUM; its byte count drops below 32 when its top
            // byte is zero.
            EVP_PKEY_get_bn_param(key.get(), coordinate, &v);
            short_coordinate_seen |= BN_num_bytes(v) < 32;
            BN_free(v);
        }
        if (short_coordinate_seen) break;
    }
    EXPECT_TRUE(short_coordinate_seen);

    Key key = new_p256_key();
    // The JWS ES256 form is r followed by s, 32 big-endian bytes each, not DER.
    const std::string raw = sign_es256(key.get(), "header.payload");
    ASSERT_EQ(raw.size(), 64u);
    ECDSA_SIG* sig = ECDSA_SIG_new();
    // Splits the 64 bytes back into r and s and re-encodes them as DER, the form EVP_DigestVerify
    // expects for ECDSA.
    ECDSA_SIG_set0(sig, BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.data()), 32, nullptr),
                   BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.data()) + 32, 32, nullptr));
    unsigned char* der = nullptr;
    int der_len = i2d_ECDSA_SIG(sig, &der);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key.get());
    // 14 is the length of "header.payload", the same text that was signed.
    EXPECT_EQ(EVP_DigestVerify(ctx, der, static_cast<std::size_t>(der_len),
                               reinterpret_cast<const unsigned char*>("header.payload"), 14), 1);
    EVP_MD_CTX_free(ctx);
    OPENSSL_free(der);
    ECDSA_SIG_free(sig);
}

}  // namespace
}  // namespace rookery::acme
