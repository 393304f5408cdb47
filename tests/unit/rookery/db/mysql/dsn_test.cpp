/*
 * Checks parse_dsn, which splits a MySQL data source name of the form
 * user:password@tcp(host:port)/dbname into a Dsn, and Dsn::address, which rebuilds host and port.
 * Malformed input must throw DbError with a fixed message that does not contain the input, which
 * the rows check by putting "topsecret" in most of them.
 */
#include "rookery/db/mysql/dsn.hpp"

#include <gtest/gtest.h>

#include "rookery/db/driver.hpp"

namespace rookery::db::mysql {
namespace {

TEST(Dsn, ParsesTheForms) {
    struct Case {
        const char* text;
        const char* user;
        const char* password;
        const char* host;
        std::uint16_t port;
        const char* dbname;
    };
    // The port defaults to 3306 when omitted, the password may be empty or absent, and the whole
    // user part may be left out. The password keeps its own ":", "@" and "/" characters, as the
    // row "u:p:a@b/c@tcp(h:9)/d" shows, and an IPv6 host loses its brackets in Dsn::host.
    Case const cases[] = {
        {"root:secret@tcp(127.0.0.1:3306)/shop", "root", "secret", "127.0.0.1", 3306, "shop"},
        {"app:pw@tcp(db.example:13306)/", "app", "pw", "db.example", 13306, ""},
        {"app@tcp(db)/x", "app", "", "db", 3306, "x"},
        {"app:@tcp(db:1)/x", "app", "", "db", 1, "x"},
        {"tcp(localhost:3307)/x", "", "", "localhost", 3307, "x"},
        {"u:p:a@b/c@tcp(h:9)/d", "u", "p:a@b/c", "h", 9, "d"},
        {"u:p@tcp([::1]:3306)/d", "u", "p", "::1", 3306, "d"},
        {"u:p@tcp([fe80::1])/d", "u", "p", "fe80::1", 3306, "d"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        Dsn const dsn = parse_dsn(c.text);
        EXPECT_EQ(dsn.user, c.user);
        EXPECT_EQ(dsn.password, c.password);
        EXPECT_EQ(dsn.host, c.host);
        EXPECT_EQ(dsn.port, c.port);
        EXPECT_EQ(dsn.dbname, c.dbname);
    }
}

TEST(Dsn, AddressBracketsIpv6AndHidesThePassword) {
    // address puts the brackets back around an IPv6 host and contains only host and port, never
    // the credentials.
    EXPECT_EQ(parse_dsn("u:topsecret@tcp(h:1)/d").address(), "h:1");
    EXPECT_EQ(parse_dsn("u:topsecret@tcp([::1]:2)/d").address(), "[::1]:2");
}

TEST(Dsn, MalformedIsRefusedWithoutEchoingIt) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The port must be a whole number from 1 to 65535, so "", "0", "65536" and "33a" all share one
    // message; an IPv6 host needs brackets, and a "?" with parameters is refused outright.
    Case const cases[] = {
        {"", "mysql: invalid dsn: missing \"/\" before the database name"},
        {"u:topsecret@tcp(h:1)", "mysql: invalid dsn: missing \"/\" before the database name"},
        {"u:topsecret@h:1/d", "mysql: invalid dsn: the server must be given as \"tcp(host:port)\""},
        {"u:topsecret@unix(/s)/d",
         "mysql: invalid dsn: the server must be given as \"tcp(host:port)\""},
        {"u:topsecret@tcp(h:1/d",
         "mysql: invalid dsn: the server must be given as \"tcp(host:port)\""},
        {"u:topsecret@tcp()/d", "mysql: invalid dsn: empty address in \"tcp()\""},
        {"u:topsecret@tcp(:3306)/d", "mysql: invalid dsn: empty host in the address"},
        {"u:topsecret@tcp(h:)/d", "mysql: invalid dsn: port must be a number from 1 to 65535"},
        {"u:topsecret@tcp(h:0)/d", "mysql: invalid dsn: port must be a number from 1 to 65535"},
        {"u:topsecret@tcp(h:65536)/d", "mysql: invalid dsn: port must be a number from 1 to 65535"},
        {"u:topsecret@tcp(h:33a)/d", "mysql: invalid dsn: port must be a number from 1 to 65535"},
        {"u:topsecret@tcp(::1)/d", "mysql: invalid dsn: an IPv6 host must be written in brackets"},
        {"u:topsecret@tcp([::1)/d", "mysql: invalid dsn: unclosed \"[\" in the address"},
        {"u:topsecret@tcp([::1]x)/d", "mysql: invalid dsn: text after \"]\" in the address"},
        {"u:topsecret@tcp(h:1)/d?tls=true",
         "mysql: invalid dsn: parameters after \"?\" are not supported"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // A DSN that is accepted fails the row; an exception of another type escapes the loop and
        // fails the test.
        try {
            parse_dsn(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const DbError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

}  // namespace
}  // namespace rookery::db::mysql
