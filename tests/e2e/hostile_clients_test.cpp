// Clients that try to tie the server up: slow headers, many held connections, answers
// never read, huge targets, headers and bodies. Each case is bounded in time; memory is
// read from the server's /proc status, with the sanitizer's quarantine off so that
// what the server frees can go back.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "harness.hpp"

namespace {

using namespace e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Freed memory goes back at once instead of waiting in the sanitizer's quarantine;
// without the sanitizers the variable means nothing.
const std::vector<std::pair<std::string, std::string>> prompt_release = {
    {"ASAN_OPTIONS", "quarantine_size_mb=0:thread_local_quarantine_size_kb=0"}};

// The test process holds one end of every connection.
void raise_own_descriptor_limit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

long rss_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The resident size once it has settled: freeing is not instant under the sanitizers.
long settled_rss_kib(pid_t pid, long target) {
    long rss = rss_kib(pid);
    for (auto end = Clock::now() + 3s; rss > target && Clock::now() < end;) {
        std::this_thread::sleep_for(100ms);
        rss = rss_kib(pid);
    }
    return rss;
}

// A non-blocking connection to 127.0.0.1:port, or -1.
int open_connection(unsigned short port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reports whether the server has ended the connection: end of input or a reset.
bool is_closed_by_peer(int fd) {
    char buf[256];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) continue;
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

class HostileClients : public ::testing::Test {
  protected:
    void SetUp() override { raise_own_descriptor_limit(); }
    void start(std::string_view extra_conf = {}, Launch launch = Launch()) {
        port_ = free_port();
        dir_.write("conf/app.conf", listen_conf(port_, extra_conf));
        if (launch.env.empty()) launch.env = prompt_release;
        server_ = std::make_unique<Server>(dir_, port_, launch);
    }
    WorkDir dir_;
    unsigned short port_ = 0;
    std::unique_ptr<Server> server_;
};

TEST_F(HostileClients, SlowHeadersAreCutWhileOthersAreServed) {
    start("ServerTimeOut = 2\n");
    constexpr int slow_count = 2000;
    const std::string header =
        "GET /hello HTTP/1.1\r\nHost: slow\r\nX-Pad: " + std::string(64, 'p');
    std::vector<int> slow;
    for (int i = 0; i < slow_count; ++i) {
        int fd = open_connection(port_);
        ASSERT_GE(fd, 0) << "connection " << i;
        slow.push_back(fd);
    }
    Connection good(port_);
    // Once the server has taken every connection in: the accept of the slow ones is
    // not what is measured.
    good.send(request("GET", "/hello"));
    ASSERT_TRUE(good.read_response().has_value());
    std::this_thread::sleep_for(200ms);
    std::vector<std::pair<Clock::duration, Clock::duration>> waits;  // (wait, when)
    // Client i sends its k-th byte at k seconds plus i/2000 of a second: each one a
    // byte a second, spread over the second as unrelated clients would be.
    std::size_t sent = 0;  // bytes every client has sent
    std::size_t cursor = 0;
    const auto begin = Clock::now();
    auto due = [&] {
        return begin + static_cast<long>(sent) * 1s + static_cast<long>(cursor) * 1s / slow_count;
    };
    while (Clock::now() - begin < 4s) {
        while (sent < header.size() && due() <= Clock::now()) {
            ::send(slow[cursor], &header[sent], 1, MSG_NOSIGNAL);  // a closed one fails
            if (++cursor == slow.size()) {
                cursor = 0;
                ++sent;
            }
        }
        const auto asked = Clock::now();
        good.send(request("GET", "/hello"));
        auto r = good.read_response();
        waits.emplace_back(Clock::now() - asked, asked - begin);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->body, "hello go");
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GE(sent, 3u);
    // Nearly every answer within 100 ms, and none held back for long: a single late one
    // is the scheduler of a busy test machine (the test runs alone, but under the
    // sanitizers on two cores), a row of them would be the slow clients' doing.
    std::sort(waits.begin(), waits.end());
    const auto slowest = waits.back();
    const auto p95 = waits[waits.size() * 95 / 100];
    using ms = std::chrono::milliseconds;
    EXPECT_LT(p95.first, 100ms) << std::chrono::duration_cast<ms>(p95.first).count()
                                << " ms at the 95th percentile of " << waits.size() << " requests";
    EXPECT_LT(slowest.first, 500ms)
        << std::chrono::duration_cast<ms>(slowest.first).count() << " ms, asked at "
        << std::chrono::duration_cast<ms>(slowest.second).count() << " ms of " << waits.size()
        << " requests";
    // The read time-out (2 s) covers the whole header: by now every slow one is cut.
    int open = 0;
    for (int fd : slow) {
        if (!is_closed_by_peer(fd)) ++open;
        ::close(fd);
    }
    EXPECT_EQ(open, 0);
}

TEST_F(HostileClients, TenThousandKeepAliveConnectionsAreHeld) {
    // The server starts under the common default soft limit of 1024 descriptors and
    // must raise it itself.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max < 10500) GTEST_SKIP() << "the hard descriptor limit is " << limit.rlim_max;
    Launch launch;
    launch.env = prompt_release;
    launch.prefix = {"/bin/sh", "-c", "ulimit -S -n 1024 && exec \"$0\""};
    start({}, launch);
    constexpr int count = 10000;
    const std::string ask = request("GET", "/hello");
    std::vector<int> fds;
    fds.reserve(count);
    // Each round asks on every connection, then collects every answer, so that the
    // connections stay open together.
    auto round = [&](bool open_first) {
        for (int i = 0; i < count; ++i) {
            if (open_first) {
                int fd = open_connection(port_);
                ASSERT_GE(fd, 0) << "connection " << i;
                fds.push_back(fd);
                // Connect completes on loopback at once once accepted; give the
                // backlog a moment now and then.
                if (i % 500 == 499) std::this_thread::sleep_for(20ms);
            }
        }
        std::vector<std::string> got(count);
        std::vector<bool> asked(count, false);
        int answered = 0;
        for (auto end = Clock::now() + 30s; answered < count && Clock::now() < end;) {
            for (int i = 0; i < count; ++i) {
                if (!asked[i]) {
                    if (::send(fds[i], ask.data(), ask.size(), MSG_NOSIGNAL) ==
                        static_cast<ssize_t>(ask.size()))
                        asked[i] = true;
                    continue;
                }
                if (got[i].find("hello go") != std::string::npos) continue;
                char buf[512];
                ssize_t n = ::recv(fds[i], buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) {
                    got[i].append(buf, static_cast<std::size_t>(n));
                    if (got[i].find("hello go") != std::string::npos) ++answered;
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    ADD_FAILURE() << "connection " << i << " ended";
                    return;
                }
            }
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(answered, count);
        for (const std::string& g : got) ASSERT_EQ(g.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << g;
    };
    round(true);
    // All are still open and served a second time.
    round(false);
    for (int fd : fds) ::close(fd);
}

TEST_F(HostileClients, AnswersNeverReadAreNotBufferedWithoutBound) {
    // A big static file, so that its answers outgrow the socket buffers at once.
    dir_.write("static/big.bin", std::string(8 * 1024 * 1024, 'b'));
    start();
    auto first = fetch(port_, request("GET", "/static/big.bin"));
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->body.size(), 8u * 1024 * 1024);
    const long before = rss_kib(server_->pid());

    std::vector<int> fds;
    const std::string asks = [] {
        std::string s;
        for (int i = 0; i < 200; ++i) s += request("GET", "/static/big.bin");
        for (int i = 0; i < 5000; ++i) s += request("GET", "/hello");
        return s;
    }();
    for (int c = 0; c < 20; ++c) {
        int fd = open_connection(port_);
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
    }
    // Keep asking without ever reading for a while; the sends stop once every buffer on
    // the way is full.
    std::vector<std::size_t> offsets(fds.size(), 0);
    for (auto end = Clock::now() + 3s; Clock::now() < end;) {
        for (std::size_t i = 0; i < fds.size(); ++i) {
            std::size_t& off = offsets[i];
            if (off == asks.size()) off = 0;
            ssize_t n = ::send(fds[i], asks.data() + off, asks.size() - off, MSG_NOSIGNAL);
            if (n > 0) off += static_cast<std::size_t>(n);
        }
        std::this_thread::sleep_for(10ms);
    }
    const long during = rss_kib(server_->pid());
    // Twenty connections each hold at most the answer in flight, which refers to the
    // cached file, and a read buffer.
    EXPECT_LT(during - before, 32 * 1024) << "before " << before << " KiB, during " << during;
    for (int fd : fds) ::close(fd);
    auto after = fetch(port_, request("GET", "/hello"));
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->body, "hello go");
}

TEST_F(HostileClients, BigTargetsHeadersAndBodiesAreServedAndMemoryReturns) {
    start();
    ASSERT_TRUE(fetch(port_, request("GET", "/hello")).has_value());
    const long base = rss_kib(server_->pid());
    auto settles = [&](const char* after) {
        const long rss = settled_rss_kib(server_->pid(), base + 8 * 1024);
        EXPECT_LT(rss - base, 8 * 1024) << after << ": from " << base << " KiB to " << rss;
    };

    auto target = fetch(port_, request("GET", "/hello?q=" + std::string(64 * 1024, 'q')));
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->status, 200);
    EXPECT_EQ(target->body, "hello go");
    settles("a 64 KiB target");

    // Up to the 1 MiB limit on the header section, request line included.
    const std::string line = "GET /hello HTTP/1.1\r\nHost: h\r\nX-Big: ";
    const std::size_t limit = 1024 * 1024;
    const std::string fits = line + std::string(limit - line.size() - 4, 'x') + "\r\n\r\n";
    ASSERT_EQ(fits.size(), limit);
    {
        Connection c(port_);
        c.send(fits);
        auto r = c.read_response(false, 10s);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->body, "hello go");
        // The same connection, idle again, goes on with an ordinary request.
        c.send(request("GET", "/hello"));
        auto again = c.read_response();
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->body, "hello go");
        settles("a 1 MiB header on a connection kept open");
    }
    auto over = fetch(port_, line + std::string(limit, 'x') + "\r\n\r\n");
    ASSERT_TRUE(over.has_value());
    EXPECT_EQ(over->status, 431);
    settles("a header past the limit");

    // 64 MiB of multipart form, held in memory by the form parse, and the field after it.
    const std::string boundary = "Bnd7";
    std::string body = "--" + boundary +
                       "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f.bin\"\r\n"
                       "Content-Type: application/octet-stream\r\n\r\n";
    const std::string tail =
        "\r\n--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"data\"\r\n\r\nafter\r\n--" + boundary +
        "--\r\n";
    body.append(64 * 1024 * 1024 - body.size() - tail.size(), 'm');
    body += tail;
    ASSERT_EQ(body.size(), 64u * 1024 * 1024);
    {
        Connection c(port_);
        c.send(request("POST", "/getuser",
                       "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n", body));
        auto r = c.read_response(false, 30s);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->body, "you request pos data is after");
    }
    body = std::string();
    settles("a 64 MiB multipart body");
}

}  // namespace
