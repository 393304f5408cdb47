/*
 * Checks the cookie helpers over Fields: cookie_value reads a request cookie, format_set_cookie
 * renders a SetCookie as a header value, and set_cookie adds that value to the Set-Cookie field.
 */
#include "rookery/http/cookie.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace rookery::http {
namespace {

TEST(Cookie, ValueOfTheFirstCookieOfThatName) {
    struct Case {
        std::vector<const char*> lines;
        const char* name;
        const char* want;
    };
    // Pairs are split on ";", blanks around names and values are trimmed, and surrounding double
    // quotes are removed. The first matching pair across all Cookie lines wins, names must match
    // exactly, and a missing cookie gives an empty value.
    const std::vector<Case> cases{
        {{"a=1; b=2"}, "b", "2"},
        {{"a=1;b=2"}, "b", "2"},
        {{"  b = 3 ;"}, "b", "3"},
        {{"b=\"quoted\""}, "b", "quoted"},
        {{"b=1; b=2"}, "b", "1"},
        {{"a=1", "b=2"}, "b", "2"},
        {{"ab=1; b"}, "b", ""},  // a name without "=" is no cookie
        {{"B=1"}, "b", ""},      // names compare exactly
        {{"xb=1; bx=2"}, "b", ""},
        {{"b=x|1|f"}, "b", "x|1|f"},
        {{}, "b", ""},
    };
    for (const Case& c : cases) {
        Fields f;
        for (const char* line : c.lines) f.add("cookie", line);
        SCOPED_TRACE(c.lines.empty() ? "" : c.lines.front());
        EXPECT_EQ(cookie_value(f, c.name), c.want);
    }
}

// A SetCookie with only name and value set; the other fields keep their defaults, which still
// render as "Path=/".
SetCookie plain(std::string_view name, std::string_view value) {
    SetCookie c;
    c.name = name;
    c.value = value;
    return c;
}

TEST(Cookie, SetCookieAttributes) {
    struct Case {
        SetCookie cookie;
        const char* want;
    };
    // Brace rows fill the fields in order: name, value, path, domain, max age, HttpOnly, Secure,
    // SameSite. A max age of 0 or below and an empty domain or SameSite are left out, and the
    // attributes come out in the order shown.
    const std::vector<Case> cases{
        {plain("s", "v"), "s=v; Path=/"},
        {{"s", "v", "/", "", 0, true, false, "Lax"}, "s=v; Path=/; HttpOnly; SameSite=Lax"},
        {{"s", "v", "/", "example.com", 3600, true, true, "Lax"},
         "s=v; Path=/; Max-Age=3600; Domain=example.com; HttpOnly; Secure; SameSite=Lax"},
        {{"s", "v", "/", "", -5, false, false, ""}, "s=v; Path=/"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_set_cookie(c.cookie), c.want);
}

// Setting one cookie twice during a request sends only the later value; other cookies stay.
TEST(Cookie, SetTwiceReplacesOnlyThatCookie) {
    // Replacement matches the whole cookie name, so "ab" survives the resetting of "a", and the
    // new value of "a" ends up after it.
    Fields h;
    set_cookie(h, plain("a", "1"));
    set_cookie(h, plain("ab", "2"));
    set_cookie(h, plain("a", "3"));
    const auto values = h.values("Set-Cookie");
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], "ab=2; Path=/");
    EXPECT_EQ(values[1], "a=3; Path=/");
}

}  // namespace
}  // namespace rookery::http
