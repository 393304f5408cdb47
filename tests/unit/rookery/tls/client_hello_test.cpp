/*
 * Tests the parsers of two ClientHello extension bodies. parse_server_name reads a server_name
 * body, a two-byte list length then entries of type, two-byte length and name, and gives the
 * lower-cased name of the host-name entry, type 0, or no value. parse_alpn reads a two-byte length
 * in front of a protocol list, and parse_protocol_list reads the list itself, names each prefixed
 * by one length byte, keeping the client's order. Any framing that does not add up exactly is
 * refused.
 */
#include "rookery/tls/client_hello.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace rookery::tls {

namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A server_name extension body: the list length, then entries of type, length, name.
Bytes sni_body(std::initializer_list<std::pair<unsigned char, std::string_view>> entries) {
    Bytes list;
    // Both lengths are written big-endian in two bytes, the order the parsers read.
    for (auto [type, name] : entries) {
        list.push_back(type);
        list.push_back(static_cast<unsigned char>(name.size() >> 8));
        list.push_back(static_cast<unsigned char>(name.size()));
        list.insert(list.end(), name.begin(), name.end());
    }
    Bytes body{static_cast<unsigned char>(list.size() >> 8),
               static_cast<unsigned char>(list.size())};
    body.insert(body.end(), list.begin(), list.end());
    return body;
}

}  // namespace

TEST(ServerName, WellFormedBodies) {
    struct Case {
        Bytes body;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {sni_body({{0, "example.org"}}), "example.org"},
        {sni_body({{0, "WWW.Example.ORG"}}), "www.example.org"},
        // An unknown name type before the host name is passed over.
        {sni_body({{7, "opaque"}, {0, "host.test"}}), "host.test"},
        {sni_body({{7, "opaque"}}), std::nullopt},
        {sni_body({}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want.value_or("<none>"));
        EXPECT_EQ(parse_server_name(c.body), c.want);
    }
}

// In the body for example.org, bytes 0 and 1 are the list length, byte 2 the type and bytes 3 and
// 4 the name length, so each mutation below breaks one count.
TEST(ServerName, MalformedBodiesNameNoHost) {
    Bytes good = sni_body({{0, "example.org"}});
    Bytes list_too_long = good;
    // The list now claims one byte more than follows.
    list_too_long[1] += 1;
    Bytes trailing = good;
    trailing.push_back(0);
    Bytes name_too_long = good;
    // The name length now claims 16 bytes where only 11 follow.
    name_too_long[4] += 5;
    // Also refused: an empty body, a single byte too short for the list length, an empty name, and
    // a name holding a zero byte.
    const Bytes cases[] = {
        {},
        {0},
        list_too_long,
        trailing,
        name_too_long,
        sni_body({{0, ""}}),
        sni_body({{0, std::string_view("good.test\0.evil", 15)}}),
    };
    for (const Bytes& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        EXPECT_EQ(parse_server_name(c), std::nullopt);
    }
}

TEST(Alpn, ProtocolListsInTheClientsOrder) {
    // Length bytes 2, 8 and 10 prefix h2, http/1.1 and acme-tls/1; the literal is split after \x0a
    // so that the "ac" that follows is not read as more hex digits.
    Bytes list = bytes(
        "\x02h2\x08http/1.1\x0a"
        "acme-tls/1");
    // The outer length's high byte is zero because the list is shorter than 256 bytes.
    Bytes body{0, static_cast<unsigned char>(list.size())};
    body.insert(body.end(), list.begin(), list.end());
    const std::vector<std::string_view> want{"h2", "http/1.1", "acme-tls/1"};
    EXPECT_EQ(parse_alpn(body), want);
    EXPECT_EQ(parse_protocol_list(list), want);
}

TEST(Alpn, MalformedListsAreRefused) {
    const Bytes cases[] = {
        {},                                  // no list at all
        bytes(std::string_view("\x00", 1)),  // an empty protocol name
        bytes("\x05http"),                   // a name longer than what is left
    };
    for (const Bytes& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        EXPECT_EQ(parse_protocol_list(c), std::nullopt);
    }
    // The outer length claims 10 bytes where only 9 follow.
    EXPECT_EQ(parse_alpn(bytes(std::string_view("\x00\x0a\x08http/1.1", 11))), std::nullopt)
        << "outer length past the end";
}

}  // namespace rookery::tls
