// Where a request ends, as the real program reads it: requests that hide a second one
// ("GET /hello") where a front proxy could frame them otherwise, sent as raw bytes to
// the program and through nginx as a reverse proxy on kept upstream connections. The
// hidden request must never run, and behind nginx the next answers must still belong
// to their requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.hpp"
#include "nginx.hpp"

namespace {

using namespace e2e;

const std::string hidden = "GET /hello HTTP/1.1\r\nHost: h\r\n\r\n";

std::string chunk_of(const std::string& data) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx", data.size());
    return std::string(size) + "\r\n" + data + "\r\n0\r\n\r\n";
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

struct Attack {
    const char* name;
    std::string raw;
};

std::vector<Attack> attacks() {
    return {
        {"HTTP/1.0 with chunked",
         "POST /getuser HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n" +
             chunk_of(hidden) + hidden},
        {"length beside chunked",
         "POST /getuser HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\nTransfer-Encoding: "
         "chunked\r\n\r\n" +
             chunk_of(hidden)},
        {"two lengths",
         "POST /getuser HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\nContent-Length: " +
             std::to_string(hidden.size()) + "\r\n\r\n" + hidden},
        {"folded Transfer-Encoding",
         "POST /getuser HTTP/1.1\r\nHost: h\r\nTransfer-Encoding:\r\n chunked\r\n\r\n" +
             chunk_of(hidden)},
        {"chunked not last",
         "POST /getuser HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked, identity\r\n\r\n" +
             chunk_of(hidden)},
        {"blank before the colon",
         "POST /getuser HTTP/1.1\r\nHost: h\r\nTransfer-Encoding : chunked\r\n\r\n" +
             chunk_of(hidden)},
        {"bare LF in a chunk extension",
         "POST /getuser HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: "
         "chunked\r\n\r\n0;x=\"\n\"\r\n\r\n" +
             hidden},
        {"chunk size overflow",
         "POST /getuser HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
         "1000000000000000" +
             chunk_of(hidden)},
        {"bare LF ending a field",
         "POST /getuser HTTP/1.1\r\nHost: h\nContent-Length: 0\r\n\r\n" + hidden},
        {"Host with a user part", "GET /getuser HTTP/1.1\r\nHost: u@h\r\n\r\n" + hidden},
        {"two Host fields", "GET /getuser HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n" + hidden},
    };
}

TEST(Framing, HiddenRequestsNeverRunOnTheProgram) {
    WorkDir dir;
    const unsigned short port = free_port();
    dir.write("conf/app.conf", listen_conf(port));
    Server server(dir, port);
    for (const Attack& a : attacks()) {
        SCOPED_TRACE(a.name);
        Connection c(port);
        c.send(a.raw);
        const std::string got = c.read_all();
        EXPECT_EQ(got.rfind("HTTP/1.1 ", 0), 0u) << got;
        EXPECT_EQ(count(got, "hello go"), 0u) << got;
        EXPECT_TRUE(c.closed());
    }
    // A higher minor version is served as HTTP/1.1.
    auto r = fetch(port, "GET /hello HTTP/1.2\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->version, "HTTP/1.1");
    EXPECT_EQ(r->body, "hello go");
}

TEST(Framing, BehindNginxEveryAnswerBelongsToItsRequest) {
    WorkDir dir;
    const unsigned short port = free_port();
    dir.write("conf/app.conf", listen_conf(port));
    Server server(dir, port);
    const unsigned short front = free_port();
    Nginx nginx(front, "server 127.0.0.1:" + std::to_string(port) + ";",
                "proxy_pass http://app;\nproxy_http_version 1.1;\n"
                "proxy_set_header Connection \"\";\nproxy_set_header Host h;\n");
    for (const Attack& a : attacks()) {
        SCOPED_TRACE(a.name);
        Connection c(front);
        c.send(a.raw);
        // nginx refuses most of these itself; what it passes on, or reads as a second
        // request of its own, is its answer to give. What matters is that the kept
        // upstream connections still answer each later request with its own answer.
        c.read_all(std::chrono::seconds(1));
        for (int i = 0; i < 4; ++i) {
            auto r = fetch(front,
                           "POST /getuser HTTP/1.1\r\nHost: h\r\nContent-Type: "
                           "application/x-www-form-urlencoded\r\nContent-Length: 6\r\n\r\ndata=" +
                               std::to_string(i));
            ASSERT_TRUE(r.has_value()) << nginx.error_log();
            EXPECT_EQ(r->body, "you request pos data is " + std::to_string(i));
        }
    }
}

}  // namespace
