/*
 * Checks how a request target splits into authority, raw path and raw query for the origin,
 * absolute, authority and asterisk forms. It also checks that targets fitting no form are refused,
 * how a path is percent-decoded, and which Host values is_valid_host accepts.
 */
#include "rookery/http/request_target.hpp"

#include <gtest/gtest.h>

namespace rookery::http {

TEST(RequestTarget, Forms) {
    struct Case {
        const char* method;
        const char* target;
        const char* authority;
        const char* path;
        const char* query;
    };
    // The first '?' ends the path, so "/a?b?c" has query "b?c". An absolute target without a path
    // gives an empty raw_path, and user info before '@' is left out of the authority. The
    // authority form is accepted for CONNECT, which also takes an origin form.
    const Case cases[] = {
        {"GET", "/", "", "/", ""},
        {"GET", "/a/b?x=1&y=%20", "", "/a/b", "x=1&y=%20"},
        {"GET", "/a?b?c", "", "/a", "b?c"},
        {"GET", "http://h/p?q", "h", "/p", "q"},
        {"GET", "http://h:8080", "h:8080", "", ""},
        {"GET", "https://user@h/p", "h", "/p", ""},
        {"GET", "http://h?q=1", "h", "", "q=1"},
        {"CONNECT", "h:443", "h:443", "", ""},
        {"CONNECT", "/path", "", "/path", ""},
        {"OPTIONS", "*", "", "*", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        TargetParts parts;
        ASSERT_TRUE(split_request_target(c.method, c.target, parts));
        EXPECT_EQ(parts.authority, c.authority);
        EXPECT_EQ(parts.raw_path, c.path);
        EXPECT_EQ(parts.raw_query, c.query);
    }
}

TEST(RequestTarget, NoRequestTargetFormIsRefused) {
    // For GET the authority form is refused, so "h:443" fails here although CONNECT accepts it
    // above.
    for (const char* target : {"", "foo", "h:443", "http:/x", "1http://h/"}) {
        SCOPED_TRACE(target);
        TargetParts parts;
        EXPECT_FALSE(split_request_target("GET", target, parts));
    }
}

TEST(RequestTarget, PercentDecoding) {
    struct Case {
        const char* raw;
        bool ok;
        const char* decoded;
    };
    // '+' is kept as it is, and %2F decodes to a literal slash. A '%' without two hex digits after
    // it makes the call return false, and out is not checked in that case.
    const Case cases[] = {
        {"/a%20b", true, "/a b"}, {"/a+b", true, "/a+b"},
        {"/%2Fx", true, "//x"},   {"/%e4%bd%a0", true, "/\xe4\xbd\xa0"},
        {"/%zz", false, ""},      {"/%4", false, ""},
        {"/%", false, ""},        {"/100%", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        std::string out;
        EXPECT_EQ(percent_decode_path(c.raw, out), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, c.decoded);
        }
    }
}

TEST(RequestTarget, ValidHosts) {
    // The accepted values include the empty value, a bare trailing colon, ports from 0 to 65535,
    // bracketed IPv6 and "v" literals, percent escapes and the sub-delimiters.
    for (const char* host :
         {"", "h", "h:", "h:0", "h:65535", "example.com:8080", "127.0.0.1", "[::1]", "[::1]:80",
          "[2001:db8::7]", "[::ffff:192.0.2.1]:1", "[v7.a:b]", "h%2Dx", "a-b_c~d.e!$&'()*+,;="}) {
        SCOPED_TRACE(host);
        EXPECT_TRUE(is_valid_host(host));
    }
}

TEST(RequestTarget, InvalidHosts) {
    // Refused values include whitespace, user info, non-numeric or signed ports, ports above
    // 65535, the over-long port "h:000001", path, query and fragment characters, broken escapes,
    // IPv6 zone ids, unbracketed IPv6, and bracketed text that is no address.
    for (const char* host : {" h",        "h ",           "a b",        "a\tb",
                             "a\rb",      "a\nb",         "u@h",        "u:p@h",
                             "h:x",       "h:-1",         "h:65536",    "h:000001",
                             "h:1:2",     "h/",           "h?",         "h#",
                             "h\\",       "\"h\"",        "h%",         "h%2",
                             "h%zz",      "\x80",         "[",          "[::1",
                             "[::1]x",    "[::1]:x",      "[]",         "[:::]",
                             "[1::2::3]", "[::1%25eth0]", "[::1%eth0]", "[1:2:3:4:5:6:7:8:9]",
                             "[v.x]",     "[v1.]",        "[vz.x]",     "::1",
                             "[h]"}) {
        SCOPED_TRACE(host);
        EXPECT_FALSE(is_valid_host(host));
    }
}

}  // namespace rookery::http
