#include "rookery/db/mysql/mysql_driver.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace rookery::db::mysql {
namespace {

// A loopback port that nothing listens on: bound by the kernel's choice, then closed.
std::uint16_t closed_loopback_port() {
    int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST(MysqlDriver, ClosedPortFailsWithAddressAndLibraryMessage) {
    auto const port = std::to_string(closed_loopback_port());
    MysqlDriver driver;
    try {
        driver.open("app:topsecret@tcp(127.0.0.1:" + port + ")/shop");
        ADD_FAILURE() << "connected";
    } catch (const DbError& e) {
        std::string const text = e.what();
        std::string const head = "mysql: cannot connect to 127.0.0.1:" + port + ": ";
        ASSERT_TRUE(text.starts_with(head)) << text;
        // The library's own words follow, e.g. "Can't connect to server on '127.0.0.1' (111)".
        EXPECT_NE(text.find("127.0.0.1"), std::string::npos) << text;
        EXPECT_GT(text.size(), head.size()) << text;
        EXPECT_EQ(text.find("topsecret"), std::string::npos) << text;
    }
}

// The client library is loaded by the first open, and a missing one is named then; the
// next open tries again.
TEST(MysqlDriver, MissingClientLibraryFailsAtOpenWithItsName) {
    MysqlDriver driver("libmariadb-missing.so.3");
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            driver.open("app:topsecret@tcp(127.0.0.1:3306)/shop");
            ADD_FAILURE() << "connected";
        } catch (const DbError& e) {
            const std::string text = e.what();
            const std::string head = "mysql: cannot load the client library libmariadb-missing.so.3: ";
            ASSERT_TRUE(text.starts_with(head)) << text;
            // The platform's words follow: "libmariadb-missing.so.3: cannot open shared object
            // file: No such file or directory".
            EXPECT_NE(text.find("No such file"), std::string::npos) << text;
            EXPECT_EQ(text.find("topsecret"), std::string::npos) << text;
        }
    }
}

TEST(MysqlDriver, LibraryWithoutTheClientFunctionsIsRefused) {
    MysqlDriver driver("libz.so.1");
    try {
        driver.open("app@tcp(127.0.0.1:3306)/shop");
        ADD_FAILURE() << "connected";
    } catch (const DbError& e) {
        EXPECT_STREQ(e.what(), "mysql: cannot load the client library libz.so.1: it lacks "
                               "mysql_server_init");
    }
}

TEST(MysqlDriver, MalformedDsnFailsBeforeConnecting) {
    MysqlDriver driver;
    try {
        driver.open("app:topsecret@127.0.0.1/shop");
        ADD_FAILURE() << "connected";
    } catch (const DbError& e) {
        EXPECT_STREQ(e.what(),
                     "mysql: invalid dsn: the server must be given as \"tcp(host:port)\"");
    }
}

}  // namespace
}  // namespace rookery::db::mysql
