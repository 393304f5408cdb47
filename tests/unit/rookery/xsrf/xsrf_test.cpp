/*
 * Tests the XSRF helpers: signing and verifying the "_xsrf" cookie value, the settings checks,
 * give_token reusing a valid cookie's token or issuing a new one, and check rejecting unsafe
 * methods that send no matching token. Each request is built in an Exchange, bound to its Context
 * by start, then passed through parse_form, give_token and check in that order. Timing cases use
 * the real clock where give_token reads it, and a fixed issue time where verify takes "now" as an
 * argument.
 */
#include "rookery/xsrf/xsrf.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "rookery/errors/failure.hpp"
#include "rookery/http/cookie.hpp"

namespace rookery::xsrf {
namespace {

// 32 lowercase hex characters; the "not hex" and "short token" cases show that verify rejects
// uppercase and shorter tokens.
const std::string token = "0123456789abcdef0123456789abcdef";
// A fixed issue time makes the signed prefix predictable: "<token>|1700000000|".
constexpr std::int64_t issued = 1'700'000'000;

// Wall-clock seconds since the epoch, for cookies that give_token checks against the current time.
std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(Xsrf, SignedCookieValues) {
    const std::string good = sign(token, issued, "key");
    // rfind with position 0 only matches at the start, so this asserts that the value begins with
    // the token and the issue time.
    EXPECT_EQ(good.rfind(token + "|1700000000|", 0), 0u) << good;
    std::string flipped_sig = good;
    // Changing only the last character alters the signature but keeps its length.
    flipped_sig.back() = flipped_sig.back() == '0' ? '1' : '0';
    std::string other_token = good;
    // The token starts with '0', so '1' keeps it hex but makes it a different token.
    other_token[0] = '1';
    struct Case {
        const char* name;
        std::string cookie;
        std::string key;
        std::int64_t expire, now;
        bool valid;
    };
    // Expire 0 means no lifetime, so "good" still passes 10,000,000 seconds later; with expire 60,
    // an age of 59 passes and an age of 60 fails.
    const std::vector<Case> cases{
        {"good", good, "key", 0, issued + 10'000'000, true},
        {"within its lifetime", good, "key", 60, issued + 59, true},
        {"expired", good, "key", 60, issued + 60, false},
        {"other key", good, "yek", 0, issued, false},
        {"signature changed", flipped_sig, "key", 0, issued, false},
        {"token changed", other_token, "key", 0, issued, false},
        {"time changed", token + "|1700000001|" + good.substr(good.rfind('|') + 1), "key", 0,
         issued, false},
        {"later time signed under another key", sign(token, issued + 1, "yek"), "key", 0, issued,
         false},
        {"not hex", sign("0123456789ABCDEF0123456789ABCDEF", issued, "key"), "key", 0, issued,
         false},
        {"short token", sign("abc", issued, "key"), "key", 0, issued, false},
        {"bare token", token, "key", 0, issued, false},
        {"empty", "", "key", 0, issued, false},
        {"extra field", good + "|x", "key", 0, issued, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = verify(c.cookie, c.key, c.expire, c.now);
        EXPECT_EQ(got.has_value(), c.valid);
        if (got) {
            // A valid cookie yields the bare token, not the signed string.
            EXPECT_EQ(*got, token);
        }
    }
}

TEST(Xsrf, SettingsFaults) {
    // An empty result means the settings are accepted; zero and positive lifetimes are both
    // allowed.
    EXPECT_FALSE(settings_fault("k", 0));
    EXPECT_FALSE(settings_fault("k", 3600));
    EXPECT_EQ(settings_fault("", 0),
              "EnableXSRF: XSRFKey is empty; XSRF tokens are signed with a key the deployment "
              "sets, there is "
              "no built-in one");
    EXPECT_EQ(settings_fault("k", -1),
              "EnableXSRF: XSRFExpire must be 0 or a positive number of seconds");
}

// One request as dispatch sees it.
struct Exchange {
    http::Request request;
    http::ResponseWriter writer;
    context::Context ctx;

    // The Cookie header is added only for a non-empty value, so cases with "" send no cookie at
    // all.
    Exchange(std::string method, std::string cookie = {}) {
        request.method = std::move(method);
        if (!cookie.empty()) request.fields.add("Cookie", "_xsrf=" + cookie);
    }
    // Tests change the request (TLS flag, body, headers) before calling this.
    void start() { ctx.reset(request, writer); }
};

TEST(Xsrf, TheRequestGetsItsTokenFromAValidCookieOrANewOne) {
    const Options options{"key", 0};
    const std::string cookie = sign(token, now_seconds(), "key");
    Exchange kept("GET", cookie);
    kept.start();
    EXPECT_EQ(give_token(kept.ctx, options), token);
    // A valid cookie is kept, so no Set-Cookie is written, and the token is still published as
    // xsrf_token and as a hidden form input.
    EXPECT_FALSE(kept.writer.header().has("Set-Cookie"));
    EXPECT_EQ(kept.ctx.data().get("xsrf_token").to_string(), token);
    EXPECT_EQ(kept.ctx.data().get("xsrfdata").to_string(),
              "<input type=\"hidden\" name=\"_xsrf\" value=\"" + token + "\"/>");

    struct Case {
        const char* name;
        std::string cookie;
        Options options;
        bool tls;
        std::string want_attributes;
    };
    // Each case must produce a fresh token; Max-Age appears only for a nonzero lifetime and Secure
    // only over TLS. "expired" was issued 61 seconds ago under a 60-second lifetime.
    const std::vector<Case> cases{
        {"none", "", options, false, "; Path=/; SameSite=Lax"},
        {"forged", sign(token, now_seconds(), "other"), options, false, "; Path=/; SameSite=Lax"},
        {"expired",
         sign(token, now_seconds() - 61, "key"),
         {"key", 60},
         false,
         "; Path=/; Max-Age=60; SameSite=Lax"},
        {"over TLS", "", options, true, "; Path=/; Secure; SameSite=Lax"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exchange x("GET", c.cookie);
        x.request.is_tls = c.tls;
        x.start();
        const std::string got = give_token(x.ctx, c.options);
        EXPECT_NE(got, token);
        EXPECT_EQ(got.size(), 32u);
        const std::string set(x.writer.header().get("Set-Cookie"));
        // Skips the 6 characters of "_xsrf=" and stops at the first ';' to isolate the cookie
        // value.
        const std::string value = set.substr(6, set.find(';') - 6);
        EXPECT_EQ(set, "_xsrf=" + value + c.want_attributes);
        // The new cookie must verify back to the token that give_token returned.
        EXPECT_EQ(verify(value, c.options.key, c.options.expire, now_seconds()), got);
    }
}

TEST(Xsrf, UnsafeMethodsMustSendTheToken) {
    const Options options{"key", 0};
    const std::string cookie = sign(token, now_seconds(), "key");
    const std::string other = "fedcba9876543210fedcba9876543210";
    struct Case {
        const char* method;
        std::string form_body;
        std::vector<std::pair<const char*, std::string>> headers;
        int want;  // 0: passes
    };
    // Safe methods pass without a token. A missing or empty token gives 422 and a mismatching one
    // gives 417. A header may carry either the bare token or the whole signed cookie.
    const std::vector<Case> cases{
        {"GET", "", {}, 0},
        {"HEAD", "", {}, 0},
        {"OPTIONS", "", {}, 0},
        {"POST", "_xsrf=" + token, {}, 0},
        {"POST", "", {{"X-Xsrftoken", token}}, 0},
        {"PUT", "", {{"X-Csrftoken", token}}, 0},
        {"PATCH", "", {{"X-Xsrftoken", cookie}}, 0},  // the whole cookie, as a script reads it
        {"DELETE", "", {{"X-Csrftoken", token}}, 0},
        {"POST", "", {}, 422},
        {"POST", "_xsrf=", {}, 422},
        {"DELETE", "", {}, 422},
        {"PUT", "data=1", {}, 422},
        {"POST", "_xsrf=" + other, {}, 417},
        {"POST", "", {{"X-Xsrftoken", other}}, 417},
        {"PATCH", "", {{"X-Csrftoken", token.substr(1)}}, 417},
        {"POST", "", {{"X-Xsrftoken", sign(other, now_seconds(), "key")}}, 417},
        {"POST", "", {{"X-Xsrftoken", sign(token, now_seconds(), "other")}}, 417},
        // The form field wins over the headers.
        {"POST", "_xsrf=" + other, {{"X-Xsrftoken", token}}, 417},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.form_body);
        Exchange x(c.method, cookie);
        if (!c.form_body.empty()) {
            x.request.fields.add("Content-Type", "application/x-www-form-urlencoded");
            x.request.body = c.form_body;
        }
        for (const auto& [name, value] : c.headers) x.request.fields.add(name, value);
        x.start();
        // The form must be parsed for check to see the "_xsrf" field; the limit is 1 MiB.
        x.ctx.parse_form(1 << 20);
        // give_token runs first so that the context holds the cookie's token before check compares
        // against it.
        give_token(x.ctx, options);
        try {
            check(x.ctx, options);
            EXPECT_EQ(c.want, 0);
        } catch (const errors::Failure& e) {
            // The failure's message is the status code as text, and the same code is set as the
            // output status.
            EXPECT_EQ(e.what(), std::to_string(c.want));
            EXPECT_EQ(x.ctx.output_status, c.want);
        }
    }
}

}  // namespace
}  // namespace rookery::xsrf
