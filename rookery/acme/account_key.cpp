/*
 * Handles the ACME account key as an ECDSA P-256 key. It loads the key from a PEM file or makes
 * and stores a new one, writes its public half as a JWK with fixed-width base64url coordinates,
 * hashes that JWK into a thumbprint, and signs with ES256 as raw r then s. jwk_thumbprint relies
 * on jwk writing members in lexicographic order with no whitespace, so the hash stays stable.
 * Every failure throws AcmeError.
 */
#include "rookery/acme/account_key.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <filesystem>

#include "rookery/acme/base64url.hpp"
#include "rookery/acme/certificate_files.hpp"
#include "rookery/acme/error.hpp"

namespace rookery::acme {
namespace {

// A failed group-name query counts as not P-256, as does any EC group other than "prime256v1".
bool is_p256(const EVP_PKEY* key) {
    char group[64] = {};
    std::size_t len = 0;
    return EVP_PKEY_get_base_id(key) == EVP_PKEY_EC &&
           EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                          &len) == 1 &&
           std::string_view(group, len) == "prime256v1";
}

// BN_bn2binpad returns -1 when the value needs more than 32 bytes, so an oversized coordinate
// throws. bn is freed before either throw.
std::string coordinate(const EVP_PKEY* key, const char* name) {
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) throw AcmeError("account key: no public point");
    unsigned char bytes[32];
    // Fixed width: a JWK coordinate keeps its leading zero bytes (RFC 7518 section 6.2.1.2).
    int ok = BN_bn2binpad(bn, bytes, sizeof bytes);
    BN_free(bn);
    if (ok != 32) throw AcmeError("account key: public point is not on P-256");
    return base64url(std::string_view(reinterpret_cast<char*>(bytes), sizeof bytes));
}

}  // namespace

Key new_p256_key() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) throw AcmeError("cannot make an ECDSA P-256 key");
    return Key(key, EVP_PKEY_free);
}

// An existing file must already hold a P-256 private key and is never replaced. Only a missing
// path gets a new key, written before it is returned.
Key load_or_create_account_key(const std::string& path) {
    if (std::filesystem::exists(path)) {
        const std::string pem = read_file(path);
        Key key = pem_private_key(pem);
        if (!key || !is_p256(key.get()))
            throw AcmeError(path + ": not an ECDSA P-256 private key in PEM form");
        return key;
    }
    Key key = new_p256_key();
    write_private_file(path, private_key_pem(key.get()));
    return key;
}

std::string jwk(const EVP_PKEY* key) {
    return R"({"crv":"P-256","kty":"EC","x":")" + coordinate(key, OSSL_PKEY_PARAM_EC_PUB_X) +
           R"(","y":")" + coordinate(key, OSSL_PKEY_PARAM_EC_PUB_Y) + R"("})";
}

std::string jwk_thumbprint(const EVP_PKEY* key) {
    const std::string text = jwk(key);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return base64url(std::string_view(reinterpret_cast<char*>(digest), sizeof digest));
}

// EVP_DigestSign is called twice: first with a null buffer to learn the largest DER size, then to
// sign, which sets der_len to the actual, possibly shorter, length.
std::string sign_es256(const EVP_PKEY* key, std::string_view data) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                 EVP_MD_CTX_free);
    std::size_t der_len = 0;
    if (!ctx ||
        EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr,
                           const_cast<EVP_PKEY*>(key)) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &der_len,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
        throw AcmeError("cannot sign with the account key");
    std::string der(der_len, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(der.data()), &der_len,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
        throw AcmeError("cannot sign with the account key");
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    // Decodes only the der_len bytes the second call produced, not the whole buffer.
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der_len));
    if (!sig) throw AcmeError("cannot sign with the account key");
    unsigned char raw[64];
    // r and s are each left-padded to 32 bytes, so a value with leading zero bytes still takes its
    // full half of the 64.
    bool ok = BN_bn2binpad(ECDSA_SIG_get0_r(sig), raw, 32) == 32 &&
              BN_bn2binpad(ECDSA_SIG_get0_s(sig), raw + 32, 32) == 32;
    ECDSA_SIG_free(sig);
    if (!ok) throw AcmeError("cannot sign with the account key");
    return std::string(reinterpret_cast<char*>(raw), sizeof raw);
}

}  // namespace rookery::acme
