// What every session storage kind must do, run against each of them.
#include "rookery/session/provider.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "fake_clock.hpp"
#include "rookery/session/cookie_provider.hpp"
#include "rookery/session/file_provider.hpp"
#include "rookery/session/memory_provider.hpp"
#include "rookery/session/random.hpp"

namespace rookery::session {
namespace {

using std::chrono::seconds;
using testing::FakeClock;

// Every provider gets this lifetime, and the tests move the clock in fractions of it.
constexpr seconds lifetime{100};

// Pairs a kind's name with its factory. The name picks the config in make and labels the test.
struct Kind {
    const char* name;
    std::unique_ptr<Provider> (*make)(const ProviderOptions&);
};

// googletest finds PrintTo by argument-dependent lookup, so messages show the kind's name instead
// of raw bytes.
void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

class ProviderTest : public ::testing::TestWithParam<Kind> {
  protected:
    // A unique directory is made for every kind, though only the file kind uses it.
    ProviderTest() : dir_(std::filesystem::temp_directory_path() / ("session-test-" + new_id())) {
        provider_ = make();
    }
    ~ProviderTest() override { std::filesystem::remove_all(dir_); }

    // The file kind takes the directory path, the cookie kind takes JSON with a 64-hex-digit key,
    // and the memory kind takes empty text.
    std::unique_ptr<Provider> make() {
        const std::string config = std::string(GetParam().name) == "file" ? dir_.string()
                                   : std::string(GetParam().name) == "cookie"
                                       ? "{\"securityKey\": \"" + std::string(64, 'c') + "\"}"
                                       : "";
        // Every provider shares clock_, so clock_.advance moves time for the provider under test.
        return GetParam().make({config, lifetime, "sid", clock_.clock()});
    }

    // One request: starts the session that token names, lets work change it, releases
    // it; returns the token the answer carries and whether the session was new.
    std::pair<std::string, bool> request(std::string_view token,
                                         const std::function<void(Store&)>& work = {}) {
        std::unique_ptr<Store> s = provider_->start(token);
        if (work) work(*s);
        // The token is taken after work, so a cookie token carries the changes.
        std::string out = provider_->token(*s);
        provider_->release(*s);
        // is_new is read after release; the store object itself lives until the function returns.
        return {out, s->is_new()};
    }
    std::optional<std::string> read(std::string_view token, std::string_view key) {
        std::unique_ptr<Store> s = provider_->start(token);
        auto v = s->get(key);
        provider_->release(*s);
        return v;
    }

    FakeClock clock_;
    std::filesystem::path dir_;
    std::unique_ptr<Provider> provider_;
};

TEST_P(ProviderTest, ValuesLastFromRequestToRequest) {
    std::string id;
    auto [token, is_new] = request("", [&](Store& s) {
        id = s.id();
        EXPECT_FALSE(s.get("user"));
        s.set("user", "ann");
        s.set("cart", "3");
        s.set("user", "bob");
        EXPECT_EQ(s.get("user"), "bob");
    });
    EXPECT_TRUE(is_new);
    EXPECT_TRUE(is_id(id)) << id;

    auto [token2, is_new2] = request(token, [&](Store& s) {
        EXPECT_EQ(s.id(), id);
        EXPECT_EQ(s.get("user"), "bob");
        EXPECT_EQ(s.get("cart"), "3");
        s.erase("cart");
        // Erasing a key that was never set is allowed.
        s.erase("never set");
    });
    EXPECT_FALSE(is_new2);
    EXPECT_FALSE(read(token2, "cart"));
    EXPECT_EQ(read(token2, "user"), "bob");

    auto [token3, _] = request(token2, [](Store& s) {
        // flush empties every value, but the session goes on and accepts new ones.
        s.flush();
        EXPECT_FALSE(s.get("user"));
        s.set("after", "flush");
    });
    EXPECT_FALSE(read(token3, "user"));
    EXPECT_EQ(read(token3, "after"), "flush");
}

// Session fixation: an id the store never issued is not taken over, whatever its form.
TEST_P(ProviderTest, UnknownTokensGiveANewSession) {
    // An id made by new_id but never issued, text of another form, a relative path, 32 'a's, 4000
    // characters, and NUL/CR/LF bytes.
    for (std::string presented :
         {new_id(), std::string("not-an-id"), std::string("../../etc/passwd"), std::string(32, 'a'),
          std::string(4000, 'x'), std::string("\0\r\n", 3)}) {
        SCOPED_TRACE(presented.substr(0, 40));
        std::unique_ptr<Store> s = provider_->start(presented);
        EXPECT_TRUE(s->is_new());
        EXPECT_NE(s->id(), presented);
        EXPECT_TRUE(is_id(s->id()));
        // The returned token must not repeat the presented text either.
        EXPECT_NE(provider_->token(*s), presented);
        provider_->release(*s);
    }
}

// Each use restarts the lifetime. Three uses 90 s apart span 270 s, far past 100 s, so only
// renewal keeps the session. The token may change with each answer, so the newest one is carried
// forward.
TEST_P(ProviderTest, AnUnusedSessionExpiresAndUseKeepsItAlive) {
    auto [token, _] = request("", [](Store& s) { s.set("k", "v"); });
    // Used every 0.9 lifetimes, it stays.
    for (int i = 0; i < 3; ++i) {
        clock_.advance(lifetime * 9 / 10);
        auto [next, is_new] = request(token);
        EXPECT_FALSE(is_new) << i;
        token = next;
    }
    EXPECT_EQ(read(token, "k"), "v");
    // A full lifetime with no use in between is enough to expire the session.
    clock_.advance(lifetime);
    auto [next, is_new] = request(token);
    EXPECT_TRUE(is_new);
    EXPECT_FALSE(read(next, "k"));
}

// The kinds whose sessions the server holds: sweeping and sharing mean something there.
using ServerKeptProviderTest = ProviderTest;

// The old session is made at t=0 and the young one at t=50. At the sweep, t=110: the old one has
// been idle 110 s, past 100, and the young one 60 s.
TEST_P(ServerKeptProviderTest, SweepRemovesOnlyExpiredSessions) {
    auto [old_token, a] = request("", [](Store& s) { s.set("k", "old"); });
    clock_.advance(lifetime / 2);
    auto [young_token, b] = request("", [](Store& s) { s.set("k", "young"); });
    clock_.advance(lifetime * 6 / 10);
    provider_->sweep();
    // Back in time: only a session the sweep removed is missing now.
    clock_.advance(-lifetime);
    EXPECT_FALSE(read(old_token, "k"));
    EXPECT_EQ(read(young_token, "k"), "young");
}

// Many requests of one client at once, each changing its own key: none of the
// changes is lost and no request sees a broken session.
TEST_P(ServerKeptProviderTest, ConcurrentRequestsOnOneSessionKeepEveryChange) {
    auto [token, _] = request("");
    // That gives 8 × 25 = 200 distinct keys, all expected at the end.
    constexpr int threads = 8, per_thread = 25;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                std::unique_ptr<Store> s = provider_->start(token);
                EXPECT_FALSE(s->is_new());
                s->set("k" + std::to_string(t) + "-" + std::to_string(i), "v");
                provider_->release(*s);
            }
        });
    for (auto& w : workers) w.join();
    std::unique_ptr<Store> s = provider_->start(token);
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < per_thread; ++i)
            EXPECT_EQ(s->get("k" + std::to_string(t) + "-" + std::to_string(i)), "v")
                << t << " " << i;
}

const Kind memory{"memory", make_memory_provider};
const Kind file{"file", make_file_provider};
const Kind cookie{"cookie", make_cookie_provider};
const auto kind_name = [](const auto& info) { return std::string(info.param.name); };
// The cookie kind runs only the common tests; the server-kept suite below leaves it out.
INSTANTIATE_TEST_SUITE_P(Kinds, ProviderTest, ::testing::Values(memory, file, cookie), kind_name);
INSTANTIATE_TEST_SUITE_P(Kinds, ServerKeptProviderTest, ::testing::Values(memory, file), kind_name);

}  // namespace
}  // namespace rookery::session
