// FastCGI mode: the program behind Debian's nginx (over TCP, over a Unix socket and
// started by spawn-fcgi on its standard input) answers as it does over HTTP, and the
// record layer holds up against a web server that misbehaves.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <optional>
#include <string>

#include "harness.hpp"
#include "nginx.hpp"

namespace {

using namespace e2e;

// Writes the configuration and copies the same three repository files that the pages need. It
// returns the configuration it wrote.
std::string program_files(const WorkDir& dir, const std::string& conf) {
    dir.write("conf/app.conf", conf);
    for (const char* f : {"views/index.tpl", "views/getusercontroller/get.tpl", "static/css/site.css"})
        dir.write(f, repo_file(f));
    return conf;
}

// ---- a FastCGI web server written by hand, to say what nginx never would ----

std::string record(std::uint8_t type, std::uint16_t id, std::string_view content,
                   std::uint8_t version = 1) {
    std::string r;
    // The header is eight bytes: version, type, request id high then low, content length high then
    // low, padding length 0, and one reserved zero. Only the low 16 bits of the size are written,
    // so callers keep content at most 65535 bytes.
    r.push_back(static_cast<char>(version));
    r.push_back(static_cast<char>(type));
    r.push_back(static_cast<char>(id >> 8));
    r.push_back(static_cast<char>(id & 0xff));
    r.push_back(static_cast<char>(content.size() >> 8));
    r.push_back(static_cast<char>(content.size() & 0xff));
    r.push_back(0);
    r.push_back(0);
    r.append(content);
    return r;
}

// Each length below 128 takes one byte. Longer ones take four big-endian bytes with the top bit
// set, so 200 becomes 0x80 0x00 0x00 0xC8. The name and value bytes follow the two lengths.
std::string pair(std::string_view name, std::string_view value) {
    std::string p;
    for (std::size_t n : {name.size(), value.size()}) {
        if (n < 128) {
            p.push_back(static_cast<char>(n));
        } else {
            p.push_back(static_cast<char>(0x80 | (n >> 24)));
            p.push_back(static_cast<char>((n >> 16) & 0xff));
            p.push_back(static_cast<char>((n >> 8) & 0xff));
            p.push_back(static_cast<char>(n & 0xff));
        }
    }
    return p + std::string(name) + std::string(value);
}

constexpr std::uint8_t begin_request = 1, abort_request = 2, end_request = 3, params = 4,
                       stdin_ = 5, stdout_ = 6, get_values = 9, get_values_result = 10,
                       unknown_type = 11;

std::string begin(std::uint16_t id, bool keep_conn, std::uint16_t role = 1) {
    // The eight-byte body holds the role high then low, a flags byte whose bit 1 asks to keep the
    // connection, and five reserved zeros.
    const char body[8] = {static_cast<char>(role >> 8), static_cast<char>(role & 0xff),
                          static_cast<char>(keep_conn ? 1 : 0), 0, 0, 0, 0, 0};
    return record(begin_request, id, std::string_view(body, 8));
}

// A whole GET request of id: BEGIN_REQUEST, PARAMS, the empty PARAMS and STDIN.
std::string get(std::uint16_t id, std::string_view uri, bool keep_conn) {
    std::string p = pair("REQUEST_METHOD", "GET") + pair("REQUEST_URI", uri) +
                    pair("SERVER_PROTOCOL", "HTTP/1.1") + pair("HTTP_HOST", "localhost") +
                    pair("REMOTE_ADDR", "127.0.0.1") + pair("REMOTE_PORT", "40000");
    // The empty PARAMS record ends the parameter stream, and the empty STDIN record ends an empty
    // request body.
    return begin(id, keep_conn) + record(params, id, p) + record(params, id, "") +
           record(stdin_, id, "");
}

// The version and padding are dropped, since the tests only look at type, id and content.
struct Record {
    std::uint8_t type = 0;
    std::uint16_t id = 0;
    std::string content;
};

// Plays the web server's end of one TCP connection to the program. Received bytes are buffered and
// cut into records. Each wait for bytes gives up after two silent seconds.
class WebServerSide {
public:
    explicit WebServerSide(unsigned short port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A refused connection throws, so a test that cannot reach the program fails at once.
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("connect failed");
    }
    ~WebServerSide() { ::close(fd_); }

    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL turns a write to a connection the program has closed into an error
            // instead of SIGPIPE. The error stops the send silently, and the tests detect the
            // closure through next or closed.
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Half-closing lets the program see end of input while replies can still be read.
    void end_output() { ::shutdown(fd_, SHUT_WR); }

    // The next record, or nothing when the program closed the connection or was silent
    // for two seconds.
    std::optional<Record> next() {
        // The || short-circuits, so length() and padding() are read only once the 8-byte header is
        // present. With length 5 and padding 3, the loop waits for 16 bytes.
        while (buffer_.size() < 8 || buffer_.size() < 8 + length() + padding())
            if (!fill()) return std::nullopt;
        Record r;
        r.type = static_cast<std::uint8_t>(buffer_[1]);
        r.id = static_cast<std::uint16_t>(byte(2) << 8 | byte(3));
        r.content = buffer_.substr(8, length());
        // The padding is removed along with the record, so the next header starts at byte 0.
        buffer_.erase(0, 8 + length() + padding());
        return r;
    }

    // The STDOUT bytes of request id up to its END_REQUEST, whose protocol status goes
    // to status; nothing when the connection ends first.
    std::optional<std::string> answer(std::uint16_t id, int* status = nullptr) {
        std::string out;
        while (auto r = next()) {
            // Records of other request ids are skipped, so a refusal answered under another id
            // cannot end this wait.
            if (r->id != id) continue;
            if (r->type == stdout_) out += r->content;
            if (r->type == end_request) {
                // The protocol status sits after the four-byte application status. at() throws if
                // the END_REQUEST content is shorter than five bytes.
                if (status) *status = static_cast<unsigned char>(r->content.at(4));
                return out;
            }
        }
        return std::nullopt;
    }

    // Reports whether the program closed the connection (within two seconds).
    bool closed() {
        // fill fails either on end of file or after two silent seconds. Only end of file sets
        // eof_, so a connection that stays open answers false, after a two-second wait.
        while (fill()) {
        }
        return eof_;
    }

private:
    unsigned byte(std::size_t i) const { return static_cast<unsigned char>(buffer_[i]); }
    std::size_t length() const { return byte(4) << 8 | byte(5); }
    std::size_t padding() const { return byte(6); }
    bool fill() {
        pollfd p{fd_, POLLIN, 0};
        // A timeout or a poll error returns false without setting eof_, which is how silence
        // differs from closure.
        if (::poll(&p, 1, 2000) <= 0) return false;
        char buf[65536];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        buffer_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    std::string buffer_;
    bool eof_ = false;
};

// ---- behind nginx ----

enum class Transport { tcp, unix_socket, spawner };

// These names also become the parameterized test names, which gtest requires to be alphanumeric.
std::string transport_name(Transport t) {
    switch (t) {
        case Transport::tcp: return "Tcp";
        case Transport::unix_socket: return "UnixSocket";
        case Transport::spawner: return "SpawnFcgiStandardInput";
    }
    return "?";
}

// gtest finds PrintTo by argument-dependent lookup and uses it to print a Transport in failure
// messages.
void PrintTo(Transport t, std::ostream* os) { *os << transport_name(t); }

class BehindNginx : public testing::TestWithParam<Transport> {};

struct Seen {
    int status = 0;
    std::string content_type;
    std::string body;
};

Seen seen(unsigned short port, const std::string& raw, bool head) {
    auto r = fetch(port, raw, head);
    // A failed fetch yields status 0, which the caller's ASSERT_NE on the direct side catches.
    if (!r) return {};
    // A missing Content-Type becomes "(none)" on both sides, so its absence still compares equal.
    return {r->status, r->header("Content-Type").value_or("(none)"), r->body};
}

// A Unix socket file such as a killed earlier run leaves behind.
void leave_stale_socket(const std::filesystem::path& path) {
    // The socket is bound and then closed without unlinking, which leaves a socket file with
    // nothing listening on it. The program must cope with this file to bind the path.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying at most sizeof - 1 bytes into the zero-filled address keeps sun_path NUL-terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

TEST_P(BehindNginx, AnswersAsTheProgramDoesDirectly) {
    WorkDir direct_dir;
    const unsigned short direct_port = free_port();
    program_files(direct_dir, listen_conf(direct_port));
    Server direct(direct_dir, direct_port);

    WorkDir fcgi_dir;
    const unsigned short fcgi_port = free_port();
    const auto socket_path = fcgi_dir.path() / "app.sock";
    // This is the TCP upstream, which the Unix-socket case replaces.
    std::string upstream = "server 127.0.0.1:" + std::to_string(fcgi_port) + ";";
    Launch launch;
    switch (GetParam()) {
        case Transport::tcp:
            program_files(fcgi_dir, listen_conf(fcgi_port, "EnableFcgi = true\n"));
            break;
        case Transport::unix_socket:
            program_files(fcgi_dir, "HTTPAddr = " + socket_path.string() +
                                        "\nHTTPPort = 0\nEnableFcgi = true\n");
            leave_stale_socket(socket_path);
            upstream = "server unix:" + socket_path.string() + ";";
            // Connecting to the stale file is refused while nothing listens, so this probe passes
            // only once the program itself is listening on the path.
            launch.ready = [&] {
                int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un addr{};
                addr.sun_family = AF_UNIX;
                std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
                bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
                ::close(fd);
                return ok;
            };
            break;
        case Transport::spawner:
            // The spawner listens and hands the socket over as standard input; the
            // configuration names no address of its own.
            program_files(fcgi_dir, "EnableFcgi = true\nEnableStdIo = true\n");
            launch.prefix = {"/usr/bin/spawn-fcgi", "-n", "-a", "127.0.0.1", "-p",
                             std::to_string(fcgi_port), "--"};
            break;
    }
    Server program(fcgi_dir, fcgi_port, launch);
    const unsigned short front_port = free_port();
    Nginx nginx(front_port, upstream, fastcgi_location());

    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    struct Case {
        const char* name;
        std::string raw;
        bool head = false;
    };
    const Case cases[] = {
        {"index page", request("GET", "/")},
        {"hello page", request("GET", "/hello")},
        {"get-user page with a query", request("GET", "/getuser?name=ann&age=7")},
        {"static file", request("GET", "/static/css/site.css")},
        {"404 error page", request("GET", "/no/such/page")},
        {"405 answer", request("PUT", "/hello")},
        {"POST form", request("POST", "/getuser", form, "data=caf%C3%A9+au+lait")},
        {"POST form without the value", request("POST", "/getuser", form, "other=1")},
        {"HEAD", request("HEAD", "/hello"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The directly served answer is the expectation for every case, so the two programs only
        // need to agree, not match fixed values.
        const Seen want = seen(direct_port, c.raw, c.head);
        const Seen got = seen(front_port, c.raw, c.head);
        ASSERT_NE(want.status, 0);
        EXPECT_EQ(got.status, want.status) << nginx.error_log();
        EXPECT_EQ(got.content_type, want.content_type);
        EXPECT_EQ(got.body, want.body);
    }
    // In FastCGI mode the program's standard output must stay empty.
    EXPECT_EQ(program.out(), "") << "no start line in the FastCGI mode";
}

INSTANTIATE_TEST_SUITE_P(FastCgi, BehindNginx,
                         testing::Values(Transport::tcp, Transport::unix_socket, Transport::spawner),
                         [](const testing::TestParamInfo<Transport>& info) {
                             return transport_name(info.param);
                         });

// ---- the record layer, against the program directly ----

class RecordLayer : public testing::Test {
protected:
    void SetUp() override {
        port_ = free_port();
        program_files(dir_, listen_conf(port_, "EnableFcgi = true\n"));
        // program_ is declared after dir_, so it is destroyed first and the program stops before
        // its work directory is removed. emplace waits until the port is chosen and the files are
        // written.
        program_.emplace(dir_, port_);
    }
    unsigned short port_ = 0;
    WorkDir dir_;
    std::optional<Server> program_;
};

TEST_F(RecordLayer, ManyRequestsOverOneKeptConnection) {
    WebServerSide web(port_);
    // Reusing id 1 after its request has ended must be accepted on the same kept connection.
    for (std::uint16_t id : {1, 2, 1}) {
        web.send(get(id, "/hello", true));
        int status = -1;
        auto out = web.answer(id, &status);
        ASSERT_TRUE(out) << "request " << id;
        // Protocol status 0 is the normal end of a request, in contrast to the refusal statuses
        // tested below.
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out->substr(0, 16), "Status: 200 OK\r\n") << *out;
        EXPECT_NE(out->find("\r\n\r\nhello go"), std::string::npos) << *out;
    }
    // The connection must still be open after two silent seconds.
    EXPECT_FALSE(web.closed());
}

TEST_F(RecordLayer, WithoutKeepConnTheConnectionEndsAfterTheAnswer) {
    WebServerSide web(port_);
    web.send(get(1, "/hello", false));
    ASSERT_TRUE(web.answer(1));
    EXPECT_TRUE(web.closed());
}

TEST_F(RecordLayer, GetValuesSaysOneRequestPerConnection) {
    WebServerSide web(port_);
    // Id 0 marks a management record. One known and one unknown variable are asked for.
    web.send(record(get_values, 0, pair("FCGI_MPXS_CONNS", "") + pair("FCGI_NO_SUCH", "")));
    auto r = web.next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, get_values_result);
    // The exact comparison shows that the unknown name is left out of the reply and that no
    // multiplexing is offered.
    EXPECT_EQ(r->content, pair("FCGI_MPXS_CONNS", "0"));
}

TEST_F(RecordLayer, RefusalsLeaveTheConnectionServing) {
    WebServerSide web(port_);
    // An unknown management record, a role this program does not play, and a second
    // request while the first one is still being sent.
    web.send(record(42, 0, ""));
    auto unknown = web.next();
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->type, unknown_type);
    // The unknown type is echoed in the first content byte of the UNKNOWN_TYPE reply.
    EXPECT_EQ(unknown->content.at(0), 42);

    // This BEGIN_REQUEST asks for a role other than the default 1.
    web.send(begin(5, true, 2));
    int status = -1;
    ASSERT_TRUE(web.answer(5, &status));
    EXPECT_EQ(status, 3) << "FCGI_UNKNOWN_ROLE";

    // Request 1's PARAMS are unfinished when request 2 begins. After the refusal, finishing
    // request 1 still yields the page, so the connection stayed usable.
    web.send(begin(1, true) + record(params, 1, pair("REQUEST_METHOD", "GET")) + begin(2, true));
    ASSERT_TRUE(web.answer(2, &status));
    EXPECT_EQ(status, 1) << "FCGI_CANT_MPX_CONN";
    web.send(record(params, 1, pair("REQUEST_URI", "/hello")) + record(params, 1, "") +
             record(stdin_, 1, ""));
    auto out = web.answer(1, &status);
    ASSERT_TRUE(out);
    EXPECT_NE(out->find("hello go"), std::string::npos);
}

TEST_F(RecordLayer, AbortedRequestIsEndedAndTheNextOneServed) {
    WebServerSide web(port_);
    // The abort arrives after some body bytes but before the empty STDIN record that would end the
    // body.
    web.send(begin(1, true) + record(params, 1, pair("REQUEST_METHOD", "POST")) +
             record(params, 1, "") + record(stdin_, 1, "data=half") + record(abort_request, 1, ""));
    int status = -1;
    auto out = web.answer(1, &status);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "") << "an aborted request runs no handler";
    EXPECT_EQ(status, 0);
    // The next request uses a new id 3 on the same connection.
    web.send(get(3, "/hello", true));
    out = web.answer(3);
    ASSERT_TRUE(out);
    EXPECT_NE(out->find("hello go"), std::string::npos);
}

TEST_F(RecordLayer, FaultsCloseThatConnectionOnly) {
    const std::string big(1024 * 1024, 'x');
    struct Case {
        const char* name;
        std::string bytes;
        bool end_output = false;
    };
    const Case cases[] = {
        {"record of another protocol version", record(begin_request, 1, std::string(8, '\0'), 2)},
        {"BEGIN_REQUEST of the wrong size", record(begin_request, 1, "abc")},
        {"request begun twice", begin(1, true) + begin(1, true)},
        {"pair length past the end of PARAMS",
         begin(1, true) + record(params, 1, std::string("\x05\x7fNAME", 6)) + record(params, 1, "") +
             record(stdin_, 1, "")},
        {"pair claiming two gigabytes",
         begin(1, true) + record(params, 1, std::string("\xff\xff\xff\xff\x01", 5)) +
             record(params, 1, "") + record(stdin_, 1, "")},
        {"PARAMS over a mebibyte",
         [&] {
             std::string s = begin(1, true);
             // at runs over 18 values, from 0 to 1,020,000 in steps of 60000. That makes 18
             // records of 60000 bytes, 1,080,000 in all, just past a mebibyte, while each record
             // stays under the 65535 limit.
             for (std::size_t at = 0; at <= big.size(); at += 60000)
                 s += record(params, 1, std::string_view(big).substr(0, 60000));
             return s;
         }()},
        {"STDIN before the end of PARAMS", begin(1, true) + record(stdin_, 1, "x")},
        {"connection ended in the middle of a record", begin(1, true).substr(0, 12), true},
        {"connection ended in the middle of a request",
         begin(1, true) + record(params, 1, pair("REQUEST_METHOD", "GET")), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebServerSide bad(port_);
        bad.send(c.bytes);
        // The two truncation cases half-close so the program sees end of input in mid-record or
        // mid-request.
        if (c.end_output) bad.end_output();
        EXPECT_TRUE(bad.closed());
        // A fresh connection after each fault must still be served, so a fault may close only its
        // own connection.
        WebServerSide good(port_);
        good.send(get(1, "/hello", true));
        auto out = good.answer(1);
        ASSERT_TRUE(out) << "the program stopped serving";
        EXPECT_NE(out->find("hello go"), std::string::npos);
    }
}

TEST_F(RecordLayer, LongAnswerSpansRecords) {
    // Past 65535 bytes an answer needs several STDOUT records.
    const std::string content(200000, 'a');
    // The file is written only after SetUp has started the program.
    dir_.write("static/big.txt", content);
    WebServerSide web(port_);
    web.send(get(1, "/static/big.txt", true));
    auto out = web.answer(1);
    ASSERT_TRUE(out);
    // The headers end at the first blank line, and everything after it must be the file,
    // unchanged, across all STDOUT records.
    std::size_t body = out->find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(out->substr(body + 4), content);
    // At 65535 bytes at most per record, 200000 bytes take at least four STDOUT records.
    EXPECT_NE(out->find("Content-Length: 200000\r\n"), std::string::npos);
}

// ---- start-up and failure lines ----

TEST(FastCgiStart, FailureLinesEndTheRunWithStatusZero) {
    struct Case {
        const char* name;
        std::string conf;
        std::string line;
    };
    const unsigned short taken = free_port();
    int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(taken);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // holder binds and listens on the chosen port for the whole test, so the "port taken" case
    // finds it in use.
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(holder, 1), 0);

    const Case cases[] = {
        {"standard input that is no socket", "EnableFcgi = true\nEnableStdIo = true\n",
         "Cannot use FCGI via standard I/O socket operation on non-socket"},
        {"port taken", listen_conf(taken, "EnableFcgi = true\n"),
         "Listen:  listen tcp 127.0.0.1:" + std::to_string(taken) +
             ": bind: address already in use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir dir;
        program_files(dir, c.conf);
        Exit e = run_to_exit(dir);
        // Both failures are expected to end the run with exit status 0, after a line containing
        // "[C]".
        EXPECT_EQ(e.status, 0);
        EXPECT_NE(e.out.find("[C]"), std::string::npos) << e.out;
        EXPECT_NE(e.out.find(c.line), std::string::npos) << e.out;
    }
    ::close(holder);
}

TEST(FastCgiStart, FileThatIsNoSocketIsNotRemoved) {
    WorkDir dir;
    const auto path = dir.path() / "data.txt";
    // The address is a path to an ordinary file inside the work directory.
    program_files(dir, "HTTPAddr = " + path.string() + "\nHTTPPort = 0\nEnableFcgi = true\n");
    dir.write("data.txt", "keep me");
    Exit e = run_to_exit(dir);
    EXPECT_EQ(e.status, 0);
    // Because the file exists, binding the Unix socket path fails, and the error text is expected
    // as shown.
    EXPECT_NE(e.out.find("Listen:  listen unix " + path.string() + ": bind: address already in use"),
              std::string::npos)
        << e.out;
    EXPECT_NE(e.out.find("fcgi.Serve: "), std::string::npos) << e.out;
    std::ifstream in(path);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file's content is still intact after the failed start, so it was neither removed nor
    // rewritten.
    EXPECT_EQ(kept, "keep me");
}

}  // namespace
