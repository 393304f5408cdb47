/*
 * Checks mask_secrets, which replaces the value of each password key in JSON-like text with six
 * asterisks and leaves everything else as it was.
 */
#include "rookery/log/secret_mask.hpp"

#include <gtest/gtest.h>

namespace rookery::log {
namespace {

TEST(MaskSecrets, PasswordValuesAreMaskedWhereverTheyStand) {
    // The key matches without case, with or without quotes. An escaped quote stays inside the
    // masked string, a number is masked up to the comma, and a cut-off string still gets a closing
    // quote. A key with no value, "password" used as a value, and a longer key such as "passwords"
    // are left as they are.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"password":"s3cret"})", R"({"password":"******"})"},
        {R"({"host":"h:25", "PassWord" : "a\"b,c}"})", R"({"host":"h:25", "PassWord" : "******"})"},
        {R"({"password": 1234, "x": 1})", R"({"password": ******, "x": 1})"},
        {R"({password:"cut)", R"({password:"******")"},
        {R"({"password")", R"({"password")"},
        {R"({"user":"password", "passwords":"kept"})",
         R"({"user":"password", "passwords":"kept"})"},
        {"", ""},
        {R"({"a":"b"})", R"({"a":"b"})"},
        {R"([{"password":"1"},{"password":"2"}])",
         R"([{"password":"******"},{"password":"******"}])"},
    };
    for (const auto& [text, masked] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(mask_secrets(text), masked);
    }
}

}  // namespace
}  // namespace rookery::log
