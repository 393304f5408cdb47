/*
 * Checks the cookie session provider, which keeps the session values inside the token it hands
 * out. It refuses to be built without a 64-hex-digit securityKey in its JSON config. Its tokens
 * show neither keys nor values as plain text. Any token it did not make with the same key and
 * cookie name, or any token changed anywhere, yields a new empty session.
 */
#include "rookery/session/cookie_provider.hpp"

#include <gtest/gtest.h>

#include "fake_clock.hpp"

namespace rookery::session {
namespace {

// Sixty-four '7's are valid hex digits, so this config passes the key check.
const std::string key_config = "{\"securityKey\": \"" + std::string(64, '7') + "\"}";

// The FakeClock is a temporary, but clock() captures its shared counter, so the returned clock
// stays usable.
std::unique_ptr<Provider> make(const std::string& config, const std::string& cookie_name = "sid") {
    return make_cookie_provider(
        {config, std::chrono::seconds(100), cookie_name, testing::FakeClock().clock()});
}

// Starts a new session (the token is empty), sets one value and returns the token the provider
// would send.
std::string token_with(Provider& p, std::string_view key, std::string_view value) {
    auto s = p.start("");
    s->set(key, value);
    return p.token(*s);
}

TEST(CookieProvider, NoKeyNoProvider) {
    // These are refused: empty text, an object without a key, text that is not JSON, a short key,
    // 64 non-hex characters, the key name in the wrong case, and a number. All give the same
    // message.
    for (std::string config : {std::string(), std::string("{}"), std::string("not json"),
                               std::string("{\"securityKey\": \"abc\"}"),
                               std::string("{\"securityKey\": \"" + std::string(64, 'x') + "\"}"),
                               std::string("{\"securitykey\": \"" + std::string(64, 'a') + "\"}"),
                               std::string("{\"securityKey\": 5}")}) {
        SCOPED_TRACE(config);
        try {
            make(config);
            ADD_FAILURE() << "made";
        } catch (const SessionError& e) {
            EXPECT_STREQ(
                e.what(),
                "session: the cookie provider needs SessionProviderConfig {\"securityKey\": "
                "\"<64 hex digits>\"}; there is no built-in key");
        }
    }
}

TEST(CookieProvider, TheCookieHidesTheValues) {
    auto p = make(key_config);
    const std::string token = token_with(*p, "card", "4111111111111111");
    EXPECT_EQ(token.find("4111"), std::string::npos);
    EXPECT_EQ(token.find("card"), std::string::npos);
}

// A tampered cookie, one of another key or of another cookie name gives a fresh empty
// session, never an error.
TEST(CookieProvider, ForeignOrChangedCookiesGiveAFreshSession) {
    auto p = make(key_config);
    const std::string token = token_with(*p, "role", "user");
    // Other sources: a token made with another key, one made for another cookie name, the first
    // character dropped, a character added, and a cut to 20 characters.
    std::vector<std::string> foreign{
        token_with(*make("{\"securityKey\": \"" + std::string(64, '8') + "\"}"), "role", "admin"),
        token_with(*make(key_config, "other"), "role", "admin"), token.substr(1), token + "A",
        token.substr(0, 20)};
    for (std::size_t i = 0; i < token.size(); i += 7) {
        std::string t = token;
        // Every seventh character is swapped between 'x' and 'y', so the character always changes,
        // even where it was already 'x'.
        t[i] = t[i] == 'x' ? 'y' : 'x';
        foreign.push_back(t);
    }
    for (const std::string& t : foreign) {
        SCOPED_TRACE(t);
        auto s = p->start(t);
        EXPECT_TRUE(s->is_new());
        EXPECT_FALSE(s->get("role"));
    }
    // The untouched token still restores the value, so the fresh sessions above come from the
    // changes and not from a provider that reads nothing.
    EXPECT_EQ(p->start(token)->get("role"), "user");
}

}  // namespace
}  // namespace rookery::session
