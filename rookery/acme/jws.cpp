/*
 * Wraps a payload as a flattened ES256 JWS, the body signed_post sends for every ACME POST.
 */
#include "rookery/acme/jws.hpp"

#include <nlohmann/json.hpp>

#include "rookery/acme/account_key.hpp"
#include "rookery/acme/base64url.hpp"

namespace rookery::acme {

std::string jws(const EVP_PKEY* key, std::string_view kid, std::string_view nonce,
                std::string_view url, std::string_view payload) {
    nlohmann::json header = {{"alg", "ES256"}, {"nonce", nonce}, {"url", url}};
    if (kid.empty())
        header["jwk"] = nlohmann::json::parse(jwk(key));
    else
        header["kid"] = kid;
    const std::string protected64 = base64url(header.dump());
    const std::string payload64 = base64url(payload);
    // The signature covers the base64url header and payload joined by ".", exactly as they are
    // sent; an empty payload gives an empty payload64.
    const std::string signature = sign_es256(key, protected64 + "." + payload64);
    return nlohmann::json{{"protected", protected64},
                          {"payload", payload64},
                          {"signature", base64url(signature)}}
        .dump();
}

}  // namespace rookery::acme
