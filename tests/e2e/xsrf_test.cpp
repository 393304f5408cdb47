// XSRF protection through the program: the get-user form and its POST.
#include <gtest/gtest.h>

#include "cookie_client.hpp"
#include "harness.hpp"

namespace {

using namespace e2e;

// True only for exactly size characters, all lowercase hex digits.
bool is_hex(std::string_view text, std::size_t size) {
    return text.size() == size &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// CookieClient keeps the cookies the server sets, so the token cookie from the form page goes back
// with each post. port_ is chosen in its initializer, before SetUp uses it.
class Xsrf : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_.write("views/getusercontroller/get.tpl", repo_file("views/getusercontroller/get.tpl"));
        dir_.write("conf/app.conf",
                   listen_conf(port_, "EnableXSRF = true\nXSRFKey = a key of the deployment\n"));
        server_ = std::make_unique<Server>(dir_, port_);
        client_ = std::make_unique<CookieClient>(port_);
    }
    // The token in the page's hidden field.
    std::string token_from_page() {
        // The token is the 32 characters right after the hidden field's opening text. The check
        // that the closing quote and tag follow them proves it has exactly that length.
        const auto page = client_->get("/getuser");
        EXPECT_EQ(page.status, 200);
        const std::string field =
            "<form method=\"post\" action=\"/getuser\"><input type=\"hidden\" name=\"_xsrf\" "
            "value=\"";
        const std::size_t at = page.body.find(field);
        EXPECT_NE(at, std::string::npos) << page.body;
        // Returns an empty token rather than taking substr from a position that was not found.
        if (at == std::string::npos) return {};
        const std::string token = page.body.substr(at + field.size(), 32);
        EXPECT_EQ(page.body.substr(at + field.size() + 32, 3), "\"/>");
        EXPECT_TRUE(is_hex(token, 32)) << token;
        return token;
    }
    WorkDir dir_;
    unsigned short port_ = free_port();
    std::unique_ptr<Server> server_;
    std::unique_ptr<CookieClient> client_;
};

// The page sets exactly one cookie. Its value must hold three bar-separated parts: a 32-digit hex
// token, an issue part, and a 64-digit hex signature.
TEST_F(Xsrf, TheFormCarriesTheTokenOfTheSignedCookie) {
    const auto page = client_->get("/getuser");
    const auto set = page.all("Set-Cookie");
    ASSERT_EQ(set.size(), 1u);
    // "_xsrf=<token>|<issued>|<signature>; Path=/; SameSite=Lax"
    const std::string& c = set[0];
    const std::size_t bar1 = c.find('|'), bar2 = c.find('|', bar1 + 1), semi = c.find(';');
    ASSERT_TRUE(c.rfind("_xsrf=", 0) == 0 && bar1 != std::string::npos && bar2 != std::string::npos)
        << c;
    // 6 is the length of "_xsrf=", so the token runs from there up to the first bar.
    EXPECT_TRUE(is_hex(c.substr(6, bar1 - 6), 32)) << c;
    EXPECT_TRUE(is_hex(c.substr(bar2 + 1, semi - bar2 - 1), 64)) << c;
    EXPECT_EQ(c.substr(semi), "; Path=/; SameSite=Lax");
    const std::string token = token_from_page();
    // The cookie's first 32 characters are the same token that the form carries.
    EXPECT_EQ(client_->cookie("_xsrf").value_or("").substr(0, 32), token);
    // The token stays while the cookie does.
    EXPECT_EQ(token_from_page(), token);
}

// The token is accepted from the form field, as the whole cookie value in X-Xsrftoken, or bare in
// X-Csrftoken. A post with no token gets 422, and one with a token of the right shape that was
// never issued gets 417.
TEST_F(Xsrf, PostsWithTheTokenPassAndOthersAreRefused) {
    const std::string token = token_from_page();
    const std::string cookie = client_->cookie("_xsrf").value_or("");
    const std::string other(32, '0');
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> headers;
        long status;
        std::string body_has;
    };
    const std::vector<Case> cases{
        {"form field", "data=hi&_xsrf=" + token, {}, 200, "you request pos data is hi"},
        {"cookie-bound header",
         "data=hi",
         {"X-Xsrftoken: " + cookie},
         200,
         "you request pos data is hi"},
        {"token in the other header",
         "data=hi",
         {"X-Csrftoken: " + token},
         200,
         "you request pos data is hi"},
        {"none", "data=hi", {}, 422, "'_xsrf' argument missing from POST"},
        {"wrong", "data=hi&_xsrf=" + other, {}, 417, "expected XSRF not found"},
        {"wrong header", "data=hi", {"X-Xsrftoken: " + other}, 417, "expected XSRF not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = client_->post("/getuser", c.body, c.headers);
        EXPECT_EQ(a.status, c.status);
        EXPECT_NE(a.body.find(c.body_has), std::string::npos) << a.body;
    }
}

// This plain fetch carries no cookie, so a token taken from a real page is still refused with 417.
TEST_F(Xsrf, ATokenWithoutItsCookieIsRefused) {
    const std::string token = token_from_page();
    const auto a = fetch(
        port_, request("POST", "/getuser", "Content-Type: application/x-www-form-urlencoded\r\n",
                       "data=hi&_xsrf=" + token));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 417);
}

}  // namespace
