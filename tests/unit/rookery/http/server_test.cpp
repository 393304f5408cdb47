/*
 * Starts real listen_and_serve instances on loopback in detached threads and talks to them over
 * raw sockets, checking the exact bytes of the answers. One handler serves every test, and the
 * request path picks what it does. A process-wide log record collects the servers' error lines so
 * tests can assert on them; each ServerTest clears it first. The blocking Client parses the status
 * line and fields, then a body framed by chunking, by Content-Length or by the close. Each kind of
 * server starts once, on first use, through a function-local static, and it runs until the process
 * exits, so tests share servers and the hidden_runs counter.
 */
#include "rookery/http/server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace rookery::http {

namespace {

// The error log of the servers under test, kept for the assertions.
struct LogRecord {
    std::mutex mutex;
    std::vector<std::string> lines;

    // Server threads call this concurrently, hence the lock.
    void add(std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
    }
    // Returns every line so far and leaves the record empty, so each take sees only the lines
    // logged since the last one.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    }
};

// A function-local static exists before the first server thread can log to it, whatever the order
// of static initialisation.
LogRecord& error_log() {
    static LogRecord record;
    return record;
}

// Ten bytes that /shared sends a slice of by reference: offset 2 and length 5 give "23456".
const auto shared_content = std::make_shared<const std::string>("0123456789");

// How often "/hidden" ran: a request smuggled inside another must never reach it.
std::atomic<int> hidden_runs{0};

// Joins with '|' what the handler sees, so one string comparison checks it all. A missing value
// shows as nothing between two bars, as the empty host of the HTTP/1.0 case shows.
std::string describe(const Request& r) {
    std::string out = r.method + "|" + r.target + "|" + r.path + "|" + r.raw_query + "|" + r.proto +
                      "|" + r.host + "|" + r.body;
    return out;
}

// One handler for every test: the path picks the behaviour.
void test_handler(Request& req, ResponseWriter& w) {
    // The path arrives percent-decoded, so "/echo/a%20b" reaches the starts_with branch as
    // "/echo/a b".
    const std::string& p = req.path;
    if (p == "/hello") {
        w.write("hello go");
    } else if (p == "/empty") {
    } else if (p == "/size") {
        // The raw query must be a decimal count: "/size?3000" writes 3000 'a' bytes, and anything
        // else makes stoul throw.
        w.write(std::string(std::stoul(req.raw_query), 'a'));
    } else if (p == "/pieces") {
        // Three 1000-byte writes, 3000 bytes in all, so the body passes the 2048-byte threshold
        // only across several writes.
        for (int i = 0; i < 3; ++i) w.write(std::string(1000, static_cast<char>('a' + i)));
    } else if (p == "/hidden") {
        // The smuggling tests read this count to prove that no hidden request ran.
        ++hidden_runs;
        w.write("hidden");
    } else if (p.starts_with("/echo")) {
        w.write(describe(req));
    } else if (p == "/field") {
        w.write(std::string(req.fields.get(req.raw_query)));
    } else if (p == "/remote") {
        w.write(req.remote_addr);
    } else if (p == "/late") {
        // The first write commits the head, so X-Late and the text/css type set after it are never
        // sent.
        w.header().set("X-Early", "1");
        w.write("a");
        w.header().set("X-Late", "1");
        w.header().set("Content-Type", "text/css");
    } else if (p == "/status") {
        // The first write_header commits 201 with the fields set so far. The later X-Late and the
        // 202 are ignored, and the second call logs a superfluous-call line.
        w.header().set("Content-Type", "text/plain");
        w.write_header(201);
        w.header().set("X-Late", "1");
        w.write_header(202);
        w.write("made");
    } else if (p == "/status-after-body") {
        // The write commits 200 while status() still reads 0. A later write_header still sets
        // status() to 500 and logs the call, but the client gets 200.
        w.write("x");
        EXPECT_EQ(w.status(), 0);
        w.write_header(500);
        EXPECT_EQ(w.status(), 500);
    } else if (p == "/nocontent") {
        // A 204 takes no body, so the write reports that it took 0 bytes.
        w.write_header(204);
        EXPECT_EQ(w.write("x"), 0u);
    } else if (p == "/shared") {
        w.write("<");
        w.write_shared(shared_content, 2, 5);
        w.write(">");
    } else if (p == "/declared") {
        // Only 5 of the 10 declared bytes are written, so the server cuts the answer short and
        // closes the connection.
        w.header().set("Content-Length", "10");
        w.write("12345");
    } else if (p == "/declared-over") {
        // A write that would pass the declared 3 bytes is refused whole and returns 0; one that
        // fits is taken and returns 3.
        w.header().set("Content-Length", "3");
        EXPECT_EQ(w.write("abcd"), 0u);
        EXPECT_EQ(w.write("abc"), 3u);
    } else if (p == "/close") {
        w.header().set("Connection", "close");
        w.write("bye");
    } else if (p == "/inject") {
        // The value carries CR LF; the client must see one field in which the breaks are spaces.
        w.header().set("X-Bad", "a\r\nSet-Cookie: x=1");
        w.write("ok");
    } else if (p == "/throw") {
        // The exception makes the server drop the connection with nothing sent, these bytes
        // included, and log the failure.
        w.write("never sent");
        throw std::runtime_error("boom");
    } else {
        // Any other path is answered with 404; "*" from OPTIONS * ends up here.
        w.write_header(404);
        w.write("no such test path");
    }
}

// Routes the server's log into error_log, runs listen_and_serve on a detached thread, and blocks
// until on_listening reports the bound port. The promise is in a shared_ptr because both lambdas
// hold it. Any return from listen_and_serve counts as a test failure.
unsigned short start_server(ServerOptions options) {
    options.error_log = [](std::string_view line) { error_log().add(line); };
    auto port = std::make_shared<std::promise<unsigned short>>();
    options.on_listening = [port](unsigned short p) { port->set_value(p); };
    std::thread([options, port] {
        std::string failure = listen_and_serve(options, test_handler);
        ADD_FAILURE() << "server ended: " << failure;
    }).detach();
    return port->get_future().get();
}

ServerOptions options_for(std::string address) {
    ServerOptions o;
    o.address = std::move(address);
    return o;
}

// Port 0 lets the system choose a port. The static starts this server once and every ServerTest
// uses it.
unsigned short server_port() {
    static unsigned short port = start_server(options_for("127.0.0.1:0"));
    return port;
}

// With no host before the port, the listener accepts both IPv4 and IPv6 loopback clients, which
// the dual-stack test relies on.
unsigned short dual_stack_port() {
    static unsigned short port = start_server(options_for(":0"));
    return port;
}

// Read and write time-outs of one second, well under the client's 5-second receive bound. Only the
// options built on the first call reach start_server.
unsigned short timeout_port() {
    ServerOptions o;
    o.address = ":0";
    o.read_timeout = std::chrono::seconds(1);
    o.write_timeout = std::chrono::seconds(1);
    static unsigned short port = start_server(o);
    return port;
}

struct Answer {
    std::string status_line;
    std::multimap<std::string, std::string> fields;  // names as sent
    std::string body;
    bool chunked = false;

    std::string field(const std::string& name) const {
        auto it = fields.find(name);
        return it == fields.end() ? std::string("<none>") : it->second;
    }
    bool has(const std::string& name) const { return fields.count(name) > 0; }
};

// A blocking client with a time bound on every read, so that a server that hangs
// fails the test instead of stalling it.
class Client {
  public:
    // SO_RCVTIMEO makes recv give up after 5 s instead of blocking. TCP_NODELAY sends each small
    // piece at once, which the split-request test depends on.
    explicit Client(unsigned short port, bool v6 = false) {
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        timeval tv{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        int rc;
        if (v6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(port);
            a.sin6_addr = in6addr_loopback;
            rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        }
        // The IPv6 test catches this runtime_error to skip when there is no IPv6 loopback.
        if (rc != 0) throw std::runtime_error("connect failed");
    }
    ~Client() { ::close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE.
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return;  // the server may close early; the answer tells
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // Reads until end of input; what is left over counts too.
    std::string read_to_end() {
        while (fill()) {
        }
        return std::exchange(pending_, {});
    }

    // Reports whether the server ended the connection with nothing more to read.
    bool at_end() { return pending_.empty() && !fill() && pending_.empty(); }

    // Returns fewer than n bytes if the connection ends or the receive time-out expires first.
    std::string read_exactly(std::size_t n) {
        while (pending_.size() < n && fill()) {
        }
        std::string out = pending_.substr(0, n);
        pending_.erase(0, out.size());
        return out;
    }

    // Reads one answer; for HEAD and bodiless statuses there is no body to read.
    Answer read_answer(bool head = false) {
        Answer a;
        std::size_t end;
        while ((end = pending_.find("\r\n\r\n")) == std::string::npos)
            if (!fill()) throw std::runtime_error("no complete header; got: " + pending_);
        // block keeps the last field's CRLF so that every line below ends in CRLF. The bytes after
        // the blank line stay pending for the body or the next answer.
        std::string block = pending_.substr(0, end + 2);
        pending_.erase(0, end + 4);
        std::size_t line_end = block.find("\r\n");
        a.status_line = block.substr(0, line_end);
        for (std::size_t pos = line_end + 2; pos < block.size();) {
            std::size_t next = block.find("\r\n", pos);
            std::string line = block.substr(pos, next - pos);
            // Splits the name from the value at the first ": ", which is how the server writes
            // each field.
            std::size_t colon = line.find(": ");
            a.fields.emplace(line.substr(0, colon), line.substr(colon + 2));
            pos = next + 2;
        }
        // The status code is the three characters at offset 9, just after "HTTP/1.x ".
        int status = std::stoi(a.status_line.substr(9, 3));
        // HEAD answers and 1xx, 204 and 304 answers carry no body, so nothing past the head is
        // read for them.
        if (head || status / 100 == 1 || status == 204 || status == 304) return a;
        if (a.field("Transfer-Encoding") == "chunked") {
            a.chunked = true;
            for (;;) {
                std::string size_line = read_line();
                // Chunk sizes are read as hex. After the zero chunk, the two bytes read are the
                // CRLF that ends the message, so a trailer from the server is not expected.
                std::size_t size = std::stoul(size_line, nullptr, 16);
                a.body += read_exactly(size);
                read_exactly(2);
                if (size == 0) break;
            }
        } else if (a.has("Content-Length")) {
            a.body = read_exactly(std::stoul(a.field("Content-Length")));
        } else {
            // With neither chunking nor a length, the body runs until the server closes.
            a.body = read_to_end();
        }
        return a;
    }

  private:
    // Returns false on close, on an error or on the 5-second time-out, and the callers treat all
    // three as the end of input.
    bool fill() {
        char buf[65536];
        ssize_t n = ::recv(fd_, buf, sizeof(buf), 0);
        if (n <= 0) return false;
        pending_.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    std::string read_line() {
        std::size_t end;
        while ((end = pending_.find("\r\n")) == std::string::npos)
            if (!fill()) throw std::runtime_error("no line");
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 2);
        return line;
    }

    int fd_;
    std::string pending_;
};

// A minimal HTTP/1.1 GET with "Host: t". extra must hold whole field lines, each ending in CRLF.
std::string get(std::string_view target, std::string_view extra = "") {
    return std::string("GET ") + std::string(target) + " HTTP/1.1\r\nHost: t\r\n" +
           std::string(extra) + "\r\n";
}

class ServerTest : public ::testing::Test {
  protected:
    // Drops lines left by earlier tests, so each test's log assertions see only its own lines.
    void SetUp() override { error_log().take(); }
    unsigned short port_ = server_port();
};

TEST_F(ServerTest, ShortBodyGetsLengthSniffedTypeAndDate) {
    Client c(port_);
    c.send(get("/hello"));
    Answer a = c.read_answer();
    EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(a.field("Content-Length"), "8");
    EXPECT_EQ(a.field("Content-Type"), "text/plain; charset=utf-8");
    // 29 characters with " GMT" at offset 25 is the shape of the Date value.
    EXPECT_EQ(a.field("Date").size(), 29u);
    EXPECT_EQ(a.field("Date").substr(25), " GMT");
    EXPECT_EQ(a.body, "hello go");
    // Exactly three fields are sent: Content-Length, Content-Type and Date.
    EXPECT_EQ(a.fields.size(), 3u);
}

TEST_F(ServerTest, LengthUpTo2048BytesChunkedBeyond) {
    Client c(port_);
    // 2048 is the largest size sent with Content-Length; 2049 and above go chunked. Every request
    // uses one connection, so a framing slip would garble the next answer.
    for (std::size_t n : {2047u, 2048u, 2049u, 100000u}) {
        SCOPED_TRACE(n);
        c.send(get("/size?" + std::to_string(n)));
        Answer a = c.read_answer();
        EXPECT_EQ(a.body, std::string(n, 'a'));
        if (n <= 2048) {
            EXPECT_EQ(a.field("Content-Length"), std::to_string(n));
            EXPECT_FALSE(a.chunked);
        } else {
            EXPECT_TRUE(a.chunked);
            EXPECT_FALSE(a.has("Content-Length"));
        }
    }
    c.send(get("/pieces"));
    Answer a = c.read_answer();
    EXPECT_TRUE(a.chunked);
    EXPECT_EQ(a.body, std::string(1000, 'a') + std::string(1000, 'b') + std::string(1000, 'c'));
}

TEST_F(ServerTest, NothingWrittenIs200WithEmptyBody) {
    Client c(port_);
    c.send(get("/empty"));
    Answer a = c.read_answer();
    EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(a.field("Content-Length"), "0");
    // Nothing was written, so there is nothing to sniff a type from.
    EXPECT_FALSE(a.has("Content-Type"));
    EXPECT_TRUE(a.has("Date"));
}

TEST_F(ServerTest, HeadHasTheFieldsOfGetAndNoBody) {
    Client c(port_);
    c.send("HEAD /hello HTTP/1.1\r\nHost: t\r\n\r\n");
    Answer head = c.read_answer(true);
    EXPECT_EQ(head.status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(head.field("Content-Length"), "8");
    EXPECT_EQ(head.field("Content-Type"), "text/plain; charset=utf-8");
    // A body would show up in front of the next answer.
    c.send("HEAD /size?5000 HTTP/1.1\r\nHost: t\r\n\r\n");
    Answer big = c.read_answer(true);
    EXPECT_FALSE(big.has("Content-Length"));
    EXPECT_FALSE(big.has("Transfer-Encoding"));
    c.send("HEAD /empty HTTP/1.1\r\nHost: t\r\n\r\n");
    Answer empty = c.read_answer(true);
    // Unlike the GET of /empty, which sends Content-Length: 0, the HEAD answer sends no length.
    EXPECT_FALSE(empty.has("Content-Length"));
    c.send(get("/hello"));
    EXPECT_EQ(c.read_answer().body, "hello go");
}

TEST_F(ServerTest, NoBodyFor204) {
    Client c(port_);
    c.send(get("/nocontent"));
    Answer a = c.read_answer();
    EXPECT_EQ(a.status_line, "HTTP/1.1 204 No Content");
    EXPECT_FALSE(a.has("Content-Length"));
    EXPECT_FALSE(a.has("Content-Type"));
    // This follow-up request proves that no stray body bytes were left on the connection.
    c.send(get("/hello"));
    EXPECT_EQ(c.read_answer().body, "hello go");
}

TEST_F(ServerTest, Http10ClosesUnlessKeepAliveAndLengthKnown) {
    {
        Client c(port_);
        // HTTP/1.0 without keep-alive gets no Connection field, and the server then closes.
        c.send("GET /hello HTTP/1.0\r\n\r\n");
        Answer a = c.read_answer();
        EXPECT_EQ(a.status_line, "HTTP/1.0 200 OK");
        EXPECT_FALSE(a.has("Connection"));
        EXPECT_EQ(a.body, "hello go");
        EXPECT_TRUE(c.at_end());
    }
    {
        Client c(port_);
        c.send("GET /hello HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
        Answer a = c.read_answer();
        EXPECT_EQ(a.field("Connection"), "keep-alive");
        // A 3000-byte body has no length to send in advance and HTTP/1.0 cannot take chunking, so
        // the answer goes unframed, drops keep-alive, and the close ends it.
        c.send("GET /size?3000 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
        Answer big = c.read_answer();  // delimited by the close
        EXPECT_FALSE(big.has("Content-Length"));
        EXPECT_FALSE(big.has("Transfer-Encoding"));
        EXPECT_FALSE(big.has("Connection"));
        EXPECT_EQ(big.body, std::string(3000, 'a'));
    }
}

TEST_F(ServerTest, KeepAliveReuseAndConnectionClose) {
    Client c(port_);
    for (int i = 0; i < 3; ++i) {
        c.send(get("/hello"));
        EXPECT_EQ(c.read_answer().body, "hello go");
    }
    // The client's close is echoed and honoured; the next part shows that a close set by the
    // handler does the same.
    c.send(get("/hello", "Connection: close\r\n"));
    Answer a = c.read_answer();
    EXPECT_EQ(a.field("Connection"), "close");
    EXPECT_TRUE(c.at_end());

    Client d(port_);
    d.send(get("/close"));
    EXPECT_EQ(d.read_answer().field("Connection"), "close");
    EXPECT_TRUE(d.at_end());
}

TEST_F(ServerTest, PipelinedRequestsAreAnsweredInOrder) {
    Client c(port_);
    // All four requests go out in one send. The answers must come back in order, and the POST body
    // must be taken exactly, so that the fourth request still parses.
    c.send(get("/echo?1") + get("/size?3000") +
           "POST /echo?3 HTTP/1.1\r\nHost: t\r\n"
           "Content-Length: 4\r\n\r\nbody" +
           get("/echo?4"));
    // The echo format is method|target|path|query|proto|host|body.
    EXPECT_EQ(c.read_answer().body, "GET|/echo?1|/echo|1|HTTP/1.1|t|");
    EXPECT_EQ(c.read_answer().body.size(), 3000u);
    EXPECT_EQ(c.read_answer().body, "POST|/echo?3|/echo|3|HTTP/1.1|t|body");
    EXPECT_EQ(c.read_answer().body, "GET|/echo?4|/echo|4|HTTP/1.1|t|");
}

TEST_F(ServerTest, ChunkedRequestBodyIsDecoded) {
    Client c(port_);
    // Chunks of 3 and 2 bytes, the second with an extension, decode to "abcde".
    c.send(
        "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"
        "3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\n\r\n");
    EXPECT_EQ(c.read_answer().body, "POST|/echo|/echo||HTTP/1.1|t|abcde");
}

TEST_F(ServerTest, ExpectContinueIsAnsweredBeforeTheBody) {
    Client c(port_);
    c.send("POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
    // 25 bytes is exactly the interim 100 Continue answer, which must arrive before the client
    // sends the body.
    EXPECT_EQ(c.read_exactly(25), "HTTP/1.1 100 Continue\r\n\r\n");
    c.send("hello");
    EXPECT_EQ(c.read_answer().body, "POST|/echo|/echo||HTTP/1.1|t|hello");
}

TEST_F(ServerTest, RequestAsTheHandlerSeesIt) {
    struct Case {
        std::string request;
        std::string seen;
    };
    // Only the path is percent-decoded; target and query stay raw. An absolute target supplies the
    // host over the Host field, methods keep their case as sent, and OPTIONS * falls through to
    // the 404.
    const Case cases[] = {
        {"GET /echo/a%20b?x=%20 HTTP/1.1\r\nHost: h:1\r\n\r\n",
         "GET|/echo/a%20b?x=%20|/echo/a b|x=%20|HTTP/1.1|h:1|"},
        {"GET http://abs/echo?q HTTP/1.1\r\nHost: other\r\n\r\n",
         "GET|http://abs/echo?q|/echo|q|HTTP/1.1|abs|"},
        {"PROPFIND /echo HTTP/1.1\r\nHost: t\r\n\r\n", "PROPFIND|/echo|/echo||HTTP/1.1|t|"},
        {"get /echo HTTP/1.1\r\nHost: t\r\n\r\n", "get|/echo|/echo||HTTP/1.1|t|"},
        {"GET /echo HTTP/1.0\r\n\r\n", "GET|/echo|/echo||HTTP/1.0||"},
        {"OPTIONS * HTTP/1.1\r\nHost: t\r\n\r\n", "no such test path"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.request);
        Client c(port_);
        c.send(k.request);
        EXPECT_EQ(c.read_answer().body, k.seen);
    }
    Client c(port_);
    c.send(get("/field?Cache-Control", "Pragma: no-cache\r\n"));
    EXPECT_EQ(c.read_answer().body, "no-cache");
    // Repeated fields stay separate; the case-insensitive get returns the first one, "a".
    c.send(get("/field?X-Note", "x-note: a\r\nX-Note: b\r\n"));
    EXPECT_EQ(c.read_answer().body, "a");
    c.send(get("/remote"));
    // remote_addr is address:port; only the address prefix is fixed.
    EXPECT_EQ(c.read_answer().body.rfind("127.0.0.1:", 0), 0u);
}

TEST_F(ServerTest, BadInputIsRefusedAndTheConnectionClosed) {
    // A refusal is written in full, with no Content-Length or Date, and then the connection is
    // closed. read_to_end therefore sees exactly this one answer.
    auto refusal = [](std::string_view status, std::string_view body) {
        return "HTTP/1.1 " + std::string(status) +
               "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" +
               std::string(body);
    };
    const std::string bad = refusal("400 Bad Request", "400 Bad Request");
    struct Case {
        const char* name;
        std::string request;
        std::string answer;
    };
    // Each case uses a fresh connection. For Host errors the reason appears in the status line and
    // again in the body.
    const Case cases[] = {
        {"garbage", "GARBAGE\r\n\r\n", bad},
        {"space in target", "GET /a b HTTP/1.1\r\nHost: t\r\n\r\n", bad},
        {"header without colon", "GET / HTTP/1.1\r\nHost: t\r\nBad Header\r\n\r\n", bad},
        {"bad percent", "GET /a%zz HTTP/1.1\r\nHost: t\r\n\r\n", bad},
        {"no target form", "GET foo HTTP/1.1\r\nHost: t\r\n\r\n", bad},
        {"length and chunked",
         "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
         "0\r\n\r\n",
         bad},
        {"chunked and length",
         "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n"
         "0\r\n\r\n",
         bad},
        {"conflicting lengths",
         "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", bad},
        {"bad length", "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: -1\r\n\r\n", bad},
        {"gzip coding", "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip\r\n\r\n",
         refusal("501 Not Implemented", "Unsupported transfer encoding")},
        {"gzip then chunked",
         "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
         refusal("501 Not Implemented", "Unsupported transfer encoding")},
        {"missing host", "GET / HTTP/1.1\r\n\r\n",
         refusal("400 Bad Request: missing required Host header",
                 "400 Bad Request: missing required Host header")},
        {"two hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",
         refusal("400 Bad Request: too many Host headers",
                 "400 Bad Request: too many Host headers")},
        {"version 2", "GET / HTTP/2.0\r\nHost: t\r\n\r\n", bad},
        {"version 0.9", "GET / HTTP/0.9\r\nHost: t\r\n\r\n", bad},
        {"version 1.10", "GET / HTTP/1.10\r\nHost: t\r\n\r\n", bad},
        {"header over 1 MiB",
         "GET / HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(1024 * 1024, 'x') + "\r\n\r\n",
         refusal("431 Request Header Fields Too Large", "431 Request Header Fields Too Large")},
        {"body over the limit", "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 69206017\r\n\r\n",
         refusal("413 Request Entity Too Large", "413 Request Entity Too Large")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Client c(port_);
        c.send(k.request);
        EXPECT_EQ(c.read_to_end(), k.answer);
    }
}

// Each request hides "GET /hidden" where a server that frames it differently from a
// proxy in front would read a request of its own. The connection must be refused (or
// closed after the first answer), and the hidden request must never run.
TEST_F(ServerTest, FramingThatAProxyCouldReadOtherwiseIsRefused) {
    const std::string hidden = "GET /hidden HTTP/1.1\r\nHost: t\r\n\r\n";
    const std::string bad =
        "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; "
        "charset=utf-8\r\nConnection: close\r\n\r\n400 Bad Request";
    auto bad_because = [](std::string_view reason) {
        std::string text = "400 Bad Request: " + std::string(reason);
        return "HTTP/1.1 " + text +
               "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" + text;
    };
    const std::string unsupported =
        "HTTP/1.1 501 Not Implemented\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Connection: close\r\n\r\nUnsupported transfer encoding";
    // Wraps the hidden request as a single chunk, its size in hex, followed by the zero chunk. A
    // parser that honours the chunking sees it as body, and one that does not sees a request.
    const std::string chunk_of_hidden = [&] {
        char size[16];
        std::snprintf(size, sizeof size, "%zx", hidden.size());
        return std::string(size) + "\r\n" + hidden + "\r\n0\r\n\r\n";
    }();
    struct Case {
        const char* name;
        std::string request;
        std::string answer;
    };
    // The refused cases are: Transfer-Encoding on HTTP/1.0, duplicate or combined lengths, chunked
    // that is not last (501), chunked twice, malformed chunk sizes, bare CR or LF in framing, NUL
    // in an extension, obsolete folding, whitespace before a colon or before the first field, and
    // bad absolute targets.
    const Case cases[] = {
        {"HTTP/1.0 chunked, keep-alive",
         "POST /echo HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n" +
             chunk_of_hidden + hidden,
         bad},
        {"HTTP/1.0 chunked, hidden in the body",
         "POST /echo HTTP/1.0\r\nConnection: keep-alive\r\nContent-Length: 0\r\n"
         "Transfer-Encoding: chunked\r\n\r\n" +
             chunk_of_hidden,
         bad},
        {"length then chunked",
         "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\nTransfer-Encoding: "
         "chunked\r\n\r\n0\r\n\r\n" +
             hidden,
         bad},
        {"two lengths",
         "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\nContent-Length: " +
             std::to_string(hidden.size()) + "\r\n\r\n" + hidden,
         bad},
        {"two lengths in one field",
         "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 0, " + std::to_string(hidden.size()) +
             "\r\n\r\n" + hidden,
         bad},
        {"chunked not last",
         "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked, identity\r\n\r\n" +
             chunk_of_hidden,
         unsupported},
        {"chunked twice",
         "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: "
         "chunked\r\n\r\n" +
             chunk_of_hidden,
         bad},
        {"chunk size overflow",
         "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"
         "10000000000000000" +
             std::to_string(hidden.size()) + "\r\n" + hidden + "\r\n0\r\n\r\n",
         bad},
        {"chunk size with a sign",
         "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n-0\r\n\r\n" + hidden,
         bad},
        {"chunk size in 0x",
         "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n0x0\r\n\r\n" + hidden,
         bad},
        {"chunk extension with a bare LF",
         "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"
         "0;a=\"\n\"\r\n\r\n" +
             hidden,
         bad},
        {"bare LF in a quoted extension of a chunk",
         "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"
         "2;a=\"\n" +
             chunk_of_hidden + "\"\r\nab\r\n0\r\n\r\n",
         bad},
        {"NUL in an extension",
         "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n" +
             std::string("0;a=\"\0\"\r\n\r\n", 11) + hidden,
         bad},
        {"chunk line ended by a bare LF",
         "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n0\n\r\n" + hidden,
         bad},
        {"chunk data not ended by CRLF",
         "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"
         "1\r\nxx\r\n0\r\n\r\n" +
             hidden,
         bad},
        {"bare LF in the header",
         "POST /echo HTTP/1.1\r\nHost: t\nContent-Length: 0\r\n\r\n" + hidden, bad},
        {"bare LF after the request line", "GET /echo HTTP/1.1\nHost: t\r\n\r\n" + hidden, bad},
        {"bare CR in the header",
         "POST /echo HTTP/1.1\r\nHost: t\rContent-Length: 0\r\n\r\n" + hidden, bad},
        {"folded Transfer-Encoding",
         "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding:\r\n chunked\r\n\r\n" +
             chunk_of_hidden,
         bad_because("obsolete line folding is unacceptable")},
        {"folded Content-Length",
         "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\t" +
             std::to_string(hidden.size()) + "\r\n\r\n" + hidden,
         bad},
        {"folded other field", "GET /echo HTTP/1.1\r\nHost: t\r\nX-A: a\r\n b\r\n\r\n" + hidden,
         bad_because("obsolete line folding is unacceptable")},
        {"blank before the colon",
         "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding : chunked\r\n\r\n" + chunk_of_hidden,
         bad},
        {"tab before the colon",
         "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length\t: 0\r\n\r\n" + hidden, bad},
        {"blank before the first field",
         "POST /echo HTTP/1.1\r\n Content-Length: 0\r\nHost: t\r\n\r\n" + hidden, bad},
        {"two hosts", "GET /echo HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n" + hidden,
         bad_because("too many Host headers")},
        {"user part in an absolute target",
         "GET http://t@evil/echo HTTP/1.1\r\nHost: t\r\n\r\n" + hidden, bad},
        {"blank in an absolute target's port",
         "GET http://t:8x/echo HTTP/1.1\r\nHost: t\r\n\r\n" + hidden, bad},
        {"absolute target without host", "GET http:///echo HTTP/1.1\r\nHost: t\r\n\r\n" + hidden,
         bad},
    };
    // Read before the cases and compared after them: any case that let /hidden run would raise the
    // count.
    const int runs = hidden_runs.load();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Client c(port_);
        c.send(k.request);
        // The whole stream must equal the refusal, so nothing at all may follow it.
        EXPECT_EQ(c.read_to_end(), k.answer);
    }
    EXPECT_EQ(hidden_runs.load(), runs);
}

TEST_F(ServerTest, HostThatIsNoHostAndPortIsRefused) {
    const std::string refused =
        "HTTP/1.1 400 Bad Request: malformed Host header\r\nContent-Type: text/plain; "
        "charset=utf-8\r\nConnection: close\r\n\r\n400 Bad Request: malformed Host header";
    const std::vector<std::string> bad_hosts = {
        "a b",
        "a\tb",
        "h:-1",
        "user@h",
        "h:port",
        "h:65536",
        "h:123456",
        "h:1:2",
        "[::1",
        "[::1]x",
        "[zz::1]",
        "[::1%eth0]",
        "h/x",
        "h?x",
        "h#x",
        "\"h\"",
        "h%zz",
        "\x80h",
        "[1:2:3:4:5:6:7:8:9]",
    };
    const int runs = hidden_runs.load();
    for (const std::string& host : bad_hosts) {
        SCOPED_TRACE(host);
        Client c(port_);
        c.send("GET /hidden HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
        EXPECT_EQ(c.read_to_end(), refused);
        // HTTP/1.0 needs no Host, but one that is sent is checked all the same.
        Client c10(port_);
        c10.send("GET /hidden HTTP/1.0\r\nHost: " + host + "\r\n\r\n");
        EXPECT_EQ(c10.read_to_end(), refused);
    }
    // Control bytes are Beast's to refuse, as in any field.
    Client control(port_);
    // The parser refuses a control byte before the Host check runs, so only the status prefix is
    // compared.
    control.send("GET /hidden HTTP/1.1\r\nHost: a\x01b\r\n\r\n");
    EXPECT_EQ(control.read_to_end().substr(0, 24), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(hidden_runs.load(), runs);

    // Accepted values, the empty one included, reach the handler unchanged; "h%41" is not decoded.
    for (const char* host : {"", "h", "h:80", "h:", "127.0.0.1:8080", "[::1]:443", "[v1.x]",
                             "xn--bcher-kva.example", "a_b~c!$&'()*+,;=", "h%41"}) {
        SCOPED_TRACE(host);
        Client c(port_);
        c.send(std::string("GET /echo HTTP/1.1\r\nHost: ") + host + "\r\n\r\n");
        EXPECT_EQ(c.read_answer().body, std::string("GET|/echo|/echo||HTTP/1.1|") + host + "|");
    }
}

TEST_F(ServerTest, HigherMinorVersionIsServedAsHttp11) {
    Client c(port_);
    // A minor version above 1 is answered as HTTP/1.1, while proto keeps the version the client
    // sent.
    c.send("GET /echo HTTP/1.2\r\nHost: t\r\n\r\n");
    Answer a = c.read_answer();
    EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(a.body, "GET|/echo|/echo||HTTP/1.2|t|");
    // Kept alive as HTTP/1.1 is, and framed as HTTP/1.1: chunked past 2048 bytes.
    c.send("GET /size?3000 HTTP/1.9\r\nHost: t\r\n\r\n");
    Answer big = c.read_answer();
    EXPECT_TRUE(big.chunked);
    EXPECT_EQ(big.body.size(), 3000u);
    // Sent in pieces, the version split across reads.
    Client slow(port_);
    // With TCP_NODELAY and 20 ms gaps, each piece probably arrives in its own read, so the version
    // is parsed across reads.
    for (std::string_view piece : {"GET /echo HT", "TP/1.", "3", "\r", "\nHost: t\r\n\r\n"}) {
        slow.send(piece);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(slow.read_answer().body, "GET|/echo|/echo||HTTP/1.3|t|");
    // Like HTTP/1.1, it must name a host.
    Client no_host(port_);
    no_host.send("GET /echo HTTP/1.2\r\n\r\n");
    EXPECT_EQ(no_host.read_answer().status_line,
              "HTTP/1.1 400 Bad Request: missing required Host header");
}

TEST_F(ServerTest, FramingThatIsSoundIsServed) {
    Client c(port_);
    // The same length twice is one length (RFC 9110 section 8.6).
    c.send("POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_EQ(c.read_answer().body, "POST|/echo|/echo||HTTP/1.1|t|abc");
    // Extensions are skipped; the trailer's fields are dropped, not merged into the header.
    c.send(
        "POST /field?X-T HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"
        "3;name=value;q=\"a b\"\r\nabc\r\n0;last\r\nX-T: trailer\r\nHost: evil\r\n\r\n");
    Answer a = c.read_answer();
    EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK");
    // The body is empty because the trailer's X-T never reaches the request fields, and its "Host:
    // evil" changes nothing.
    EXPECT_EQ(a.body, "");
    c.send(
        "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"
        "000003\r\nabc\r\n0\r\n\r\n");
    EXPECT_EQ(c.read_answer().body, "POST|/echo|/echo||HTTP/1.1|t|abc");
    // The absolute form's authority is the host, whatever Host says.
    c.send("GET http://a.example:81/echo HTTP/1.1\r\nHost: b.example\r\n\r\n");
    EXPECT_EQ(c.read_answer().body, "GET|http://a.example:81/echo|/echo||HTTP/1.1|a.example:81|");
}

TEST_F(ServerTest, ChunkFramingPastTheHeaderLimitIsRefused) {
    const std::string head = "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n";
    // An over-long chunk extension and an over-long trailer, each past 1 MiB, are both refused
    // with 400.
    for (const std::string& tail : {"1;x=" + std::string(1024 * 1024 + 16, 'a'),
                                    "0\r\nX-T: " + std::string(1024 * 1024 + 16, 'a')}) {
        Client c(port_);
        c.send(head + tail);
        EXPECT_EQ(c.read_to_end().substr(0, 24), "HTTP/1.1 400 Bad Request");
    }
}

TEST_F(ServerTest, HandlerFailureIsLoggedAndTheConnectionClosedSilently) {
    Client c(port_);
    c.send(get("/throw"));
    // Nothing is sent, not even the bytes written before the throw.
    EXPECT_EQ(c.read_to_end(), "");
    auto lines = error_log().take();
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0];
    EXPECT_EQ(line.rfind("http: panic serving 127.0.0.1:", 0), 0u) << line;
    // The line names the peer, then ": boom" followed by a newline, which is 7 characters, and
    // then the stack listing.
    std::size_t colon = line.find(": boom\n");
    ASSERT_NE(colon, std::string::npos) << line;
    EXPECT_GT(line.size(), colon + 7);  // a stack listing follows
    EXPECT_LE(line.size(), colon + 7 + 64 * 1024);
}

TEST_F(ServerTest, HeaderChangesAfterCommitAreIgnored) {
    Client c(port_);
    c.send(get("/late"));
    Answer a = c.read_answer();
    EXPECT_EQ(a.field("X-Early"), "1");
    EXPECT_FALSE(a.has("X-Late"));
    // This is the sniffed type, not the text/css that was set after the first write.
    EXPECT_EQ(a.field("Content-Type"), "text/plain; charset=utf-8");

    c.send(get("/status"));
    Answer s = c.read_answer();
    EXPECT_EQ(s.status_line, "HTTP/1.1 201 Created");
    EXPECT_FALSE(s.has("X-Late"));
    EXPECT_EQ(s.field("Content-Type"), "text/plain");
    EXPECT_EQ(s.body, "made");
    // Only the second write_header call logs; field changes after the commit are silent.
    EXPECT_EQ(error_log().take(),
              std::vector<std::string>{"http: superfluous response.WriteHeader call"});
}

TEST_F(ServerTest, StatusAfterBodyIsRecordedButTheClientGets200) {
    Client c(port_);
    c.send(get("/status-after-body"));
    Answer a = c.read_answer();
    EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(a.body, "x");
    EXPECT_EQ(error_log().take(),
              std::vector<std::string>{"http: superfluous response.WriteHeader call"});
}

TEST_F(ServerTest, SharedContentIsSentByReference) {
    Client c(port_);
    c.send(get("/shared"));
    Answer a = c.read_answer();
    EXPECT_EQ(a.body, "<23456>");
    // A shared slice counts toward the length like copied bytes: 1 + 5 + 1 = 7.
    EXPECT_EQ(a.field("Content-Length"), "7");
}

TEST_F(ServerTest, DeclaredLengthFramesTheBody) {
    Client c(port_);
    c.send(get("/declared-over"));
    Answer over = c.read_answer();
    EXPECT_EQ(over.field("Content-Length"), "3");
    EXPECT_EQ(over.body, "abc");
    // Five of ten declared bytes: the close tells the client no more come.
    c.send(get("/declared"));
    // read_to_end is used because read_answer would wait for all 10 declared bytes.
    EXPECT_EQ(c.read_to_end().substr(0, 15), "HTTP/1.1 200 OK");
}

TEST_F(ServerTest, LineBreaksInFieldValuesCannotAddFields) {
    Client c(port_);
    c.send(get("/inject"));
    Answer a = c.read_answer();
    // CR and LF each become a space, so the value has two spaces before "Set-Cookie".
    EXPECT_EQ(a.field("X-Bad"), "a  Set-Cookie: x=1");
    EXPECT_FALSE(a.has("Set-Cookie"));
}

TEST(ServerListen, DualStackShowsMappedAddressesAsIpv4) {
    unsigned short port = dual_stack_port();
    Client c4(port);
    c4.send(get("/remote"));
    EXPECT_EQ(c4.read_answer().body.rfind("127.0.0.1:", 0), 0u);
    try {
        Client c6(port, true);
        c6.send(get("/remote"));
        // An IPv6 peer is shown in brackets before its port.
        EXPECT_EQ(c6.read_answer().body.rfind("[::1]:", 0), 0u);
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
}

TEST(ServerListen, FailuresInTheStandardWords) {
    unsigned short port = server_port();
    ServerOptions taken;
    taken.address = "127.0.0.1:" + std::to_string(port);
    // listen_and_serve returns its failure as a string. Binding the port of the running shared
    // server gives the address-in-use error.
    EXPECT_EQ(listen_and_serve(taken, test_handler),
              "listen tcp 127.0.0.1:" + std::to_string(port) + ": bind: address already in use");
    ServerOptions no_port;
    no_port.address = "localhost";
    EXPECT_EQ(listen_and_serve(no_port, test_handler),
              "listen tcp: address localhost: missing port in address");
    ServerOptions bad_port;
    bad_port.address = ":99999";
    // With tcp4_only the network word in the message becomes "tcp4".
    bad_port.tcp4_only = true;
    EXPECT_EQ(listen_and_serve(bad_port, test_handler),
              "listen tcp4: address :99999: invalid port");
}

TEST(ServerListen, HostNamesAndTcp4WithoutAddress) {
    // A host name in the address is resolved, and the server listens on the result.
    Client by_name(start_server(options_for("localhost:0")));
    by_name.send(get("/hello"));
    EXPECT_EQ(by_name.read_answer().body, "hello go");

    // An empty tcp4 address: the system picks the port.
    ServerOptions tcp4;
    tcp4.tcp4_only = true;
    unsigned short port = start_server(tcp4);
    EXPECT_NE(port, 0);
    Client c(port);
    c.send(get("/hello"));
    EXPECT_EQ(c.read_answer().body, "hello go");
}

TEST(ServerTimeouts, IdleConnectionIsClosedAfterTheReadTimeout) {
    Client c(timeout_port());
    c.send(get("/hello"));
    EXPECT_EQ(c.read_answer().body, "hello go");
    auto start = std::chrono::steady_clock::now();
    // at_end blocks in recv. Returning in under 4 s shows that the server closed on its 1-second
    // read time-out, not that the client's 5-second bound expired.
    EXPECT_TRUE(c.at_end());  // the client read time-out is 5 s
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));

    Client partial(timeout_port());
    // A request cut off inside a field is closed by the same read time-out.
    partial.send("GET /hello HTTP/1.1\r\nHost:");
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(partial.at_end());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST(ServerTimeouts, AnswerNotTakenWithinTheWriteTimeoutIsCut) {
    constexpr std::size_t size = 64 * 1024 * 1024;  // far more than the socket buffers hold
    Client c(timeout_port());
    c.send(get("/size?" + std::to_string(size)));
    // Not reading for 2.5 s, past the 1-second write time-out, stalls the server's sending, so the
    // server cuts the answer and less than the full size arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_LT(c.read_to_end().size(), size);
}

}  // namespace
}  // namespace rookery::http
