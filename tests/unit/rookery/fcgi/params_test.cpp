/*
 * Checks request_from_params, which turns FastCGI parameter pairs and a body into an
 * http::Request. REQUEST_URI becomes the target, the path is percent-decoded while raw_query stays
 * encoded, HTTP_* variables become header fields, and the return value reports whether the
 * parameters form a request at all.
 */
#include "rookery/fcgi/params.hpp"

#include <gtest/gtest.h>

namespace rookery::fcgi {

TEST(Params, MakeTheRequestTheRoadSees) {
    // SCRIPT_NAME is ignored because REQUEST_URI is present, CONTENT_LENGTH of 6 cuts the longer
    // body to its first six bytes, HTTPS=on sets is_tls, and REMOTE_ADDR joins REMOTE_PORT with a
    // colon.
    const Pairs params = {
        {"REQUEST_METHOD", "POST"},
        {"REQUEST_URI", "/get%20user/?name=a%20b&x=1"},
        {"QUERY_STRING", "name=a%20b&x=1"},
        {"SCRIPT_NAME", "/ignored"},
        {"SERVER_PROTOCOL", "HTTP/1.0"},
        {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
        {"CONTENT_LENGTH", "6"},
        {"HTTP_HOST", "example.org"},
        {"HTTP_X_FORWARDED_FOR", "10.0.0.1"},
        {"HTTP_ACCEPT_ENCODING", "gzip"},
        {"HTTP_PRAGMA", "no-cache"},
        {"REMOTE_ADDR", "192.0.2.7"},
        {"REMOTE_PORT", "51000"},
        {"HTTPS", "on"},
        {"SERVER_SOFTWARE", "nginx"},
    };
    http::Request r;
    std::string body = "data=xy and more";
    ASSERT_TRUE(request_from_params(params, body, r));
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/get%20user/?name=a%20b&x=1");
    EXPECT_EQ(r.path, "/get user/");
    EXPECT_EQ(r.raw_query, "name=a%20b&x=1");
    EXPECT_EQ(r.proto, "HTTP/1.0");
    EXPECT_EQ(r.version, 10);
    EXPECT_EQ(r.host, "example.org");
    EXPECT_EQ(r.remote_addr, "192.0.2.7:51000");
    EXPECT_TRUE(r.is_tls);
    EXPECT_EQ(r.body, "data=x") << "cut to CONTENT_LENGTH";
    EXPECT_EQ(r.fields.get("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.fields.get("X-Forwarded-For"), "10.0.0.1");
    EXPECT_EQ(r.fields.get("Accept-Encoding"), "gzip");
    // HTTP_PRAGMA is expected to appear under Cache-Control.
    EXPECT_EQ(r.fields.get("Cache-Control"), "no-cache");
    EXPECT_FALSE(r.fields.has("Server-Software")) << "only HTTP_* variables are header fields";
}

TEST(Params, Variants) {
    struct Case {
        const char* name;
        Pairs params;
        bool ok;
        std::string path, raw_query, remote_addr;
    };
    // Without REQUEST_URI the path is SCRIPT_NAME followed by PATH_INFO. An IPv6 client address is
    // bracketed before the port is added, and with no port the bare address is kept. A missing
    // method, a target such as "hello" and a bad escape all return false.
    const Case cases[] = {
        {"no REQUEST_URI: script name, path info and query",
         {{"REQUEST_METHOD", "GET"}, {"SCRIPT_NAME", "/app"}, {"PATH_INFO", "/hello"},
          {"QUERY_STRING", "a=1"}},
         true, "/app/hello", "a=1", ""},
        {"IPv6 client",
         {{"REQUEST_METHOD", "GET"}, {"REQUEST_URI", "/"}, {"REMOTE_ADDR", "::1"},
          {"REMOTE_PORT", "4000"}},
         true, "/", "", "[::1]:4000"},
        {"client address without a port",
         {{"REQUEST_METHOD", "GET"}, {"REQUEST_URI", "/"}, {"REMOTE_ADDR", "192.0.2.1"}},
         true, "/", "", "192.0.2.1"},
        {"no method", {{"REQUEST_URI", "/"}}, false, "", "", ""},
        {"target that is no request target", {{"REQUEST_METHOD", "GET"}, {"REQUEST_URI", "hello"}},
         false, "", "", ""},
        {"broken percent-encoding", {{"REQUEST_METHOD", "GET"}, {"REQUEST_URI", "/a%zz"}}, false,
         "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        http::Request r;
        std::string body;
        ASSERT_EQ(request_from_params(c.params, body, r), c.ok);
        // Failed rows check only the return value; the Request contents are not inspected.
        if (!c.ok) continue;
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.raw_query, c.raw_query);
        EXPECT_EQ(r.remote_addr, c.remote_addr);
        EXPECT_FALSE(r.is_tls);
    }
}

}  // namespace rookery::fcgi
