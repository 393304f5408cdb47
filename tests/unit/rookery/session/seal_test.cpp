/*
 * Exercises sealing a string under a key and an associated-data label. seal is expected to give
 * URL-safe base64 text that hides the plain text and differs on every call. unseal must return the
 * plain text for the same key, label and sealed text, and refuse any change to them. key_from_hex
 * turns exactly 64 hex digits of either case into a key.
 */
#include "rookery/session/seal.hpp"

#include <gtest/gtest.h>

namespace rookery::session {
namespace {

// Builds a key from 64 copies of one hex digit; the dereference relies on each caller here passing
// a valid digit.
Key key_of(char c) { return *key_from_hex(std::string(64, c)); }

TEST(Seal, RoundTripsAndHidesThePlainText) {
    const Key key = key_of('a');
    for (std::string plain :
         {std::string(), std::string("x"), std::string("secret value"), std::string(5000, 'z')}) {
        const std::string sealed = seal(key, "aad", plain);
        EXPECT_EQ(sealed.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
        // Skipped for texts of three characters or fewer, which could appear in the encoded output
        // by chance.
        if (plain.size() > 3) {
            EXPECT_EQ(sealed.find(plain), std::string::npos);
        }
        EXPECT_EQ(unseal(key, "aad", sealed), plain);
        // A fresh nonce each time: the same text never seals the same way twice.
        EXPECT_NE(seal(key, "aad", plain), sealed);
    }
}

TEST(Seal, AnyChangeOrOtherKeyOrAadIsRefused) {
    const Key key = key_of('1');
    const std::string sealed = seal(key, "cookie a", "{\"id\":\"x\"}");
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        std::string t = sealed;
        // Writing 'B' where the character is already 'A' makes sure every position really changes.
        t[i] = t[i] == 'A' ? 'B' : 'A';
        SCOPED_TRACE(i);
        EXPECT_FALSE(unseal(key, "cookie a", t));
    }
    EXPECT_FALSE(unseal(key_of('2'), "cookie a", sealed));
    EXPECT_FALSE(unseal(key, "cookie b", sealed));
    EXPECT_FALSE(unseal(key, "cookie a", sealed.substr(0, sealed.size() - 1)));
    EXPECT_FALSE(unseal(key, "cookie a", sealed + "A"));
    for (const char* junk : {"", "A", "AAAA", "!!!!", "not base64 at all"})
        EXPECT_FALSE(unseal(key, "cookie a", junk));
}

TEST(Seal, KeyFromHex) {
    EXPECT_TRUE(key_from_hex(std::string(64, 'F')));
    EXPECT_TRUE(key_from_hex("00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF"));
    for (std::string bad :
         {std::string(), std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g"})
        EXPECT_FALSE(key_from_hex(bad)) << bad;
    // The first key byte comes from the first two hex digits, so "0f" gives 0x0f.
    EXPECT_EQ((*key_from_hex("0f" + std::string(62, '0')))[0], 0x0f);
}

}  // namespace
}  // namespace rookery::session
