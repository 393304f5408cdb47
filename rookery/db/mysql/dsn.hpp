#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace rookery::db::mysql {

// Where and as whom a MySQL connection logs in, read from a DSN of the form
// "user:password@tcp(host:port)/dbname". The user part ("user:password@") may be left
// out, as may ":password"; the port defaults to 3306; an IPv6 host is written in
// brackets ("tcp([::1]:3306)"); dbname may be empty. The password may hold ":", "@"
// and "/": the last "/" ends the address and the last "@" before it ends the password.
struct Dsn {
    std::string user;
    std::string password;
    std::string host;
    std::uint16_t port = 3306;
    std::string dbname;

    // "host:port" (IPv6 hosts in brackets), for messages; never holds the password.
    std::string address() const;
};

// Parses text. Throws DbError naming the fault; the text of the error never repeats
// the DSN, which holds the password.
Dsn parse_dsn(std::string_view text);

}  // namespace rookery::db::mysql
