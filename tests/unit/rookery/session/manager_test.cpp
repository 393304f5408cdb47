/*
 * Checks the session Manager that make_manager builds from the provider kinds, the SessionSettings
 * and an optional JSON sessionConfig. Each Exchange sends one request through Manager::start.
 * start finds the id in the cookie, a header or the query value, takes the store from the provider
 * and writes Set-Cookie and header fields into the writer. Other tests cover cookie attributes,
 * when the cookie is sent, cookie-provider values reaching the answer, set-up errors,
 * apply_session_config's case-blind keys, and the background sweep.
 */
#include "rookery/session/manager.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "fake_clock.hpp"
#include "rookery/http/cookie.hpp"
#include "rookery/session/random.hpp"
#include "rookery/session/session_config.hpp"

namespace rookery::session {
namespace {

// Yields the kinds that the error messages below list as known: cookie, file and memory.
ProviderKinds builtin() {
    ProviderKinds kinds;
    register_builtin_kinds(kinds);
    return kinds;
}

// One request through the manager: what it presented, what the answer carries.
struct Exchange {
    http::Request request;
    http::ResponseWriter writer;
    std::unique_ptr<Store> store;

    // header() is not const on the writer, hence the const_cast. The returned views point into the
    // writer's header and last only as long as it stays unchanged.
    std::vector<std::string_view> set_cookies() const {
        return const_cast<http::ResponseWriter&>(writer).header().values("Set-Cookie");
    }
};

// query_value is the id as the request's URL query would give it; empty means none was given.
void run(Manager& m, Exchange& x, std::string_view query_value = {}) {
    x.store = m.start(x.request, query_value, x.writer);
}

std::unique_ptr<Manager> manager(config::SessionSettings s, std::string_view session_config = {}) {
    // SessionOn is forced on, so every test gets a working manager. The settings are taken by
    // value, so the caller's copy is untouched.
    s.SessionOn = true;
    return make_manager(builtin(), s, session_config);
}

TEST(SessionManager, CookieAttributes) {
    struct Case {
        const char* name;
        std::function<void(config::SessionSettings&)> change;
        bool tls;
        std::string want_suffix;  // after "rookerysessionID=<id>"
    };
    // With default settings the cookie has no Max-Age or Domain. Secure appears only over TLS.
    // HttpOnly goes away when SessionDisableHTTPOnly is set. Max-Age and Domain come in the order
    // shown once set.
    const std::vector<Case> cases{
        {"defaults", [](auto&) {}, false, "; Path=/; HttpOnly; SameSite=Lax"},
        {"over TLS", [](auto&) {}, true, "; Path=/; HttpOnly; Secure; SameSite=Lax"},
        {"script may read it", [](auto& s) { s.SessionDisableHTTPOnly = true; }, false,
         "; Path=/; SameSite=Lax"},
        {"lifetime and domain",
         [](auto& s) {
             s.SessionCookieLifeTime = 3600;
             s.SessionDomain = "example.com";
         },
         false, "; Path=/; Max-Age=3600; Domain=example.com; HttpOnly; SameSite=Lax"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config::SessionSettings s;
        c.change(s);
        auto m = manager(s);
        Exchange x;
        x.request.is_tls = c.tls;
        run(*m, x);
        ASSERT_EQ(x.set_cookies().size(), 1u);
        // rookerysessionID is the default SessionName, as the last check of
        // KeysInAnyCaseOverrideTheSettings confirms.
        EXPECT_EQ(x.set_cookies()[0], "rookerysessionID=" + x.store->id() + c.want_suffix);
    }
}

TEST(SessionManager, TheCookieIsSentWhenTheClientLacksItOrItIsRenewed) {
    // A returning client gets Set-Cookie again only with a positive lifetime (60 gives 1 cookie, 0
    // gives none).
    for (std::int64_t lifetime : {0, 60}) {
        SCOPED_TRACE(lifetime);
        config::SessionSettings s;
        s.SessionCookieLifeTime = lifetime;
        auto m = manager(s);
        Exchange first;
        run(*m, first);
        // Released first, so the second request finds the session stored.
        m->release(*first.store);

        Exchange second;
        // The session cookie is not the first one in the header, so the manager must pick its own
        // name out of the list.
        second.request.fields.add("Cookie", "other=1; rookerysessionID=" + first.store->id());
        run(*m, second);
        EXPECT_EQ(second.store->id(), first.store->id());
        EXPECT_EQ(second.set_cookies().size(), lifetime > 0 ? 1u : 0u);
    }
    config::SessionSettings off;
    // With SessionAutoSetCookie off, not even a new session gets a Set-Cookie.
    off.SessionAutoSetCookie = false;
    Exchange x;
    run(*manager(off), x);
    EXPECT_TRUE(x.set_cookies().empty());
}

TEST(SessionManager, HeaderAndQuerySwitches) {
    config::SessionSettings plain;
    config::SessionSettings header = plain;
    header.SessionEnableSidInHTTPHeader = true;
    config::SessionSettings query = plain;
    query.SessionEnableSidInURLQuery = true;
    struct Case {
        const char* name;
        // Refers to the settings declared above, which live for the whole test.
        const config::SessionSettings& settings;
        bool by_header, by_query;
    };
    for (const Case& c : {Case{"off", plain, false, false}, Case{"header", header, true, false},
                          Case{"query", query, false, true}}) {
        SCOPED_TRACE(c.name);
        auto m = manager(c.settings);
        Exchange first;
        run(*m, first);
        const std::string id = first.store->id();
        // The id is echoed in the response header only when header mode is on; otherwise get gives
        // an empty value.
        EXPECT_EQ(first.writer.header().get("Rookerysessionid"), c.by_header ? id : "");

        Exchange by_header;
        by_header.request.fields.add("Rookerysessionid", id);
        run(*m, by_header);
        // With the header switched off, its id is ignored and a new session, with another id, is
        // made.
        EXPECT_EQ(by_header.store->id() == id, c.by_header);

        Exchange by_query;
        run(*m, by_query, id);
        EXPECT_EQ(by_query.store->id() == id, c.by_query);

        // The cookie comes first.
        Exchange both;
        both.request.fields.add("Cookie", "rookerysessionID=" + id);
        both.request.fields.add("Rookerysessionid", new_id());
        // Both fresh ids were never issued, so using either would give a new session with another
        // id.
        run(*m, both, new_id());
        EXPECT_EQ(both.store->id(), id);
    }
}

// The cookie provider's cookie holds the values, so a change made by the handler
// must reach the answer.
TEST(SessionManager, CookieSessionChangesReachTheAnswer) {
    config::SessionSettings s;
    s.SessionProvider = "cookie";
    // Sixty-four 'e's make a valid hex key.
    s.SessionProviderConfig = "{\"securityKey\": \"" + std::string(64, 'e') + "\"}";
    auto m = manager(s);
    Exchange first;
    run(*m, first);
    first.store->set("user", "ann");
    // Still exactly one Set-Cookie: the change made after start replaced the cookie written at
    // start instead of adding a second one.
    ASSERT_EQ(first.set_cookies().size(), 1u);
    const std::string cookie(first.set_cookies()[0]);
    // Takes the text between the first '=' and the first ';'. For example, "rookerysessionID=T;
    // Path=/" gives T.
    const std::string value =
        cookie.substr(cookie.find('=') + 1, cookie.find(';') - cookie.find('=') - 1);

    Exchange second;
    second.request.fields.add("Cookie", "rookerysessionID=" + value);
    run(*m, second);
    EXPECT_EQ(second.store->get("user"), "ann");
    // The id travels inside the cookie value, so it stays the same.
    EXPECT_EQ(second.store->id(), first.store->id());

    // A value that no browser would keep in a cookie is refused where it is set.
    second.store->set("note", std::string(2500, 'n'));
    // The 2500-character value fits within the cookie's limit. Adding 1000 more passes it, and set
    // itself throws.
    EXPECT_THROW(second.store->set("more", std::string(1000, 'm')), SessionError);
}

TEST(SessionManager, SetUpFailures) {
    struct Case {
        std::function<void(config::SessionSettings&)> change;
        std::string session_config;
        std::string want;
    };
    // In order: a provider not registered; the provider name compared by case, here set through
    // sessionConfig; a zero GC lifetime; the cookie provider without config; text after the
    // object; an array; a string where an integer belongs; 1 where a boolean belongs (a lower-case
    // key is still recognised); and null where text belongs.
    const std::vector<Case> cases{
        {[](auto& s) { s.SessionProvider = "redis"; }, "",
         "session: unknown provider \"redis\" (known: cookie, file, memory)"},
        {[](auto&) {}, R"({"sessionProvider": "Memory"})",
         "session: unknown provider \"Memory\" (known: cookie, file, memory)"},
        {[](auto& s) { s.SessionGCMaxLifetime = 0; }, "",
         "session: SessionGCMaxLifetime must be a positive number of seconds"},
        {[](auto& s) { s.SessionProvider = "cookie"; }, "",
         "session: the cookie provider needs SessionProviderConfig {\"securityKey\": \"<64 hex "
         "digits>\"}; "
         "there is no built-in key"},
        {[](auto&) {}, R"({"securityKey": "secret"} trailing)",
         "session: sessionConfig is not a JSON object"},
        {[](auto&) {}, "[1]", "session: sessionConfig is not a JSON object"},
        {[](auto&) {}, R"({"SessionGCMaxLifetime": "60"})",
         "session: sessionConfig: \"SessionGCMaxLifetime\" is not an integer"},
        {[](auto&) {}, R"({"sessiondisablehttponly": 1})",
         "session: sessionConfig: \"sessiondisablehttponly\" is not a boolean"},
        {[](auto&) {}, R"({"SessionName": null})",
         "session: sessionConfig: \"SessionName\" is not a text"},
    };
    for (const Case& c : cases) {
        // The cases have no names, so the expected message labels each one.
        SCOPED_TRACE(c.want);
        config::SessionSettings s;
        c.change(s);
        try {
            manager(s, c.session_config);
            ADD_FAILURE() << "made";
        } catch (const SessionError& e) {
            EXPECT_EQ(e.what(), c.want);
        }
    }
}

TEST(SessionConfig, KeysInAnyCaseOverrideTheSettings) {
    // Keys are matched in any case, and unknown keys are ignored. The nested provider config is
    // kept as compact JSON text, as the check of SessionProviderConfig shows.
    const config::SessionSettings s = apply_session_config(
        {}, R"({"sessionprovider": "file", "SESSIONNAME": "sid", "SessionGCMaxLifetime": 60,
               "sessionProviderConfig": {"securityKey": "k"}, "SessionCookieLifeTime": 5,
               "SessionAutoSetCookie": false, "SessionDomain": "d", "SessionDisableHTTPOnly": true,
               "SessionEnableSidInHTTPHeader": true, "SessionNameInHTTPHeader": "X-Sid",
               "SessionEnableSidInURLQuery": true, "unknown": [1]})");
    EXPECT_EQ(s.SessionProvider, "file");
    EXPECT_EQ(s.SessionName, "sid");
    EXPECT_EQ(s.SessionGCMaxLifetime, 60);
    EXPECT_EQ(s.SessionProviderConfig, R"({"securityKey":"k"})");
    EXPECT_EQ(s.SessionCookieLifeTime, 5);
    EXPECT_FALSE(s.SessionAutoSetCookie);
    EXPECT_EQ(s.SessionDomain, "d");
    EXPECT_TRUE(s.SessionDisableHTTPOnly);
    EXPECT_TRUE(s.SessionEnableSidInHTTPHeader);
    EXPECT_EQ(s.SessionNameInHTTPHeader, "X-Sid");
    EXPECT_TRUE(s.SessionEnableSidInURLQuery);
    // Keys it does not name keep their values.
    EXPECT_EQ(apply_session_config({}, "{}").SessionName, "rookerysessionID");
}

// The background task sweeps every SessionGCMaxLifetime seconds (1 here).
TEST(SessionManager, SweepTaskRemovesExpiredSessions) {
    namespace fs = std::filesystem;
    // A directory of its own, so the sweep touches only this test's files.
    const fs::path dir = fs::temp_directory_path() / ("sweep-" + new_id());
    testing::FakeClock clock;
    config::SessionSettings s;
    s.SessionOn = true;
    s.SessionProvider = "file";
    // For the file provider, SessionProviderConfig is the directory path and not JSON.
    s.SessionProviderConfig = dir.string();
    s.SessionGCMaxLifetime = 1;
    {
        // Expiry is judged by the fake clock passed here, while the test waits on the real steady
        // clock.
        auto m = make_manager(builtin(), s, {}, clock.clock());
        Exchange x;
        run(*m, x);
        m->release(*x.store);
        ASSERT_TRUE(fs::exists(dir / x.store->id()));
        m->start_sweep();
        // Moves the fake time 2 s ahead, beyond the 1 s SessionGCMaxLifetime.
        clock.advance(std::chrono::seconds(2));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Polls every 20 ms for up to five real seconds, so a slow task still passes but a task
        // that never runs fails.
        while (fs::exists(dir / x.store->id()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(fs::exists(dir / x.store->id()));
    }  // the manager stops its task without waiting out the interval
    fs::remove_all(dir);
}

}  // namespace
}  // namespace rookery::session
