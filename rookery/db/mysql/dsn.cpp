/*
 * Parses a DSN from the right. The last "/" splits off dbname, the last "@" before it splits off
 * the credentials, and the rest must be "tcp(...)", whose inside parse_address splits into host
 * and optional port. Every fault throws through fail() with a reason that never quotes the input.
 */
#include "rookery/db/mysql/dsn.hpp"

#include <charconv>

#include "rookery/db/driver.hpp"

namespace rookery::db::mysql {
namespace {

[[noreturn]] void fail(std::string_view why) {
    throw DbError("mysql: invalid dsn: " + std::string(why));
}

// from_chars must consume the whole text, so "", "3306x", "0" and "70000" all fail.
std::uint16_t parse_port(std::string_view text) {
    unsigned value = 0;
    auto const [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > 65535)
        fail("port must be a number from 1 to 65535");
    return static_cast<std::uint16_t>(value);
}

// Splits "host:port", "host", "[v6]:port" or "[v6]" into the two fields.
void parse_address(std::string_view address, Dsn& dsn) {
    if (address.empty()) fail("empty address in \"tcp()\"");
    std::string_view port_text;
    // "[::1]:3307" gives host "::1" and port 3307; "[::1]" leaves the port at 3306.
    if (address.front() == '[') {
        auto const close = address.find(']');
        if (close == std::string_view::npos) fail("unclosed \"[\" in the address");
        dsn.host = std::string(address.substr(1, close - 1));
        auto const rest = address.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') fail("text after \"]\" in the address");
            port_text = rest.substr(1);
            dsn.port = parse_port(port_text);
        }
    } else if (auto const colon = address.rfind(':'); colon != std::string_view::npos) {
        // When the first and last colon differ, the text is refused, so "::1:3306" is not split at
        // its last colon.
        if (address.find(':') != colon) fail("an IPv6 host must be written in brackets");
        dsn.host = std::string(address.substr(0, colon));
        dsn.port = parse_port(address.substr(colon + 1));
    } else {
        dsn.host = std::string(address);
    }
    // Catches "[]" and ":3306", which would otherwise leave the host empty.
    if (dsn.host.empty()) fail("empty host in the address");
}

}  // namespace

// A host holding ":" is bracketed so the port stays distinct. Host "::1" with port 3306 gives
// "[::1]:3306".
std::string Dsn::address() const {
    auto const shown = host.find(':') == std::string::npos ? host : "[" + host + "]";
    return shown + ":" + std::to_string(port);
}

Dsn parse_dsn(std::string_view text) {
    Dsn dsn;
    auto const slash = text.rfind('/');
    if (slash == std::string_view::npos) fail("missing \"/\" before the database name");
    dsn.dbname = std::string(text.substr(slash + 1));
    // Parameters after "?" are not read; refusing them beats ignoring a setting silently.
    if (dsn.dbname.find('?') != std::string::npos) fail("parameters after \"?\" are not supported");

    auto server = text.substr(0, slash);
    // The first ":" of the credentials ends the user, so a user cannot hold ":" but a password
    // can. "bob:a:b@c@tcp(h)/d" gives user "bob" and password "a:b@c".
    if (auto const at = server.rfind('@'); at != std::string_view::npos) {
        auto const credentials = server.substr(0, at);
        auto const colon = credentials.find(':');
        dsn.user = std::string(credentials.substr(0, colon));
        if (colon != std::string_view::npos)
            dsn.password = std::string(credentials.substr(colon + 1));
        server = server.substr(at + 1);
    }

    constexpr std::string_view protocol = "tcp(";
    // The shortest text passing both tests is "tcp()", so the length below never underflows. Its
    // empty inside is refused by parse_address. "tcp(h:1)" passes "h:1".
    if (!server.starts_with(protocol) || !server.ends_with(')'))
        fail("the server must be given as \"tcp(host:port)\"");
    parse_address(server.substr(protocol.size(), server.size() - protocol.size() - 1), dsn);
    return dsn;
}

}  // namespace rookery::db::mysql
