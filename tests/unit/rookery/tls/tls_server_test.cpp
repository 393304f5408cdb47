#include "rookery/tls/tls_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <thread>

#include "rookery/tls/openssl_start.hpp"
#include "rookery/tls/pem_certificate.hpp"
#include "test_pki.hpp"

namespace rookery::tls {

namespace {

const test_pki::Pki& pki() {
    static const test_pki::Pki made;
    return made;
}

// Keeps what each handshake asked; refuses the one name it is told to.
class RecordingSource final : public CertificateSource {
  public:
    explicit RecordingSource(std::shared_ptr<const Certificate> cert) : cert_(std::move(cert)) {}

    std::shared_ptr<const Certificate> choose(std::string_view name, bool acme) override {
        std::lock_guard lock(mutex_);
        asked_.emplace_back(std::string(name), acme);
        if (name == "refused.test") return nullptr;
        return cert_;
    }
    std::vector<std::pair<std::string, bool>> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(asked_, {});
    }

  private:
    std::shared_ptr<const Certificate> cert_;
    std::mutex mutex_;
    std::vector<std::pair<std::string, bool>> asked_;
};

struct ErrorLines {
    std::mutex mutex;
    std::vector<std::string> lines;

    // Waits up to two seconds for a line containing text.
    bool wait_for(std::string_view text) {
        for (int i = 0; i < 200; ++i) {
            {
                std::lock_guard lock(mutex);
                for (const auto& l : lines)
                    if (l.find(text) != std::string::npos) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

// Larger than any socket buffer and than what one write seals, and no two of its
// 64 KiB pieces alike, so that a piece lost, doubled or sent out of order shows.
const std::string& big_body() {
    static const std::string body = [] {
        std::string b;
        for (int i = 0; b.size() < 3 * 1024 * 1024 + 17; ++i) b += std::to_string(i) + ',';
        return b;
    }();
    return body;
}

struct TestServer {
    std::shared_ptr<RecordingSource> source;
    ErrorLines errors;
    unsigned short port = 0;
};

// One server for the file, with a one-second time-out so that a stalled handshake is
// cut quickly. Its thread runs until the test program ends.
TestServer& server() {
    static TestServer* s = [] {
        start_openssl();
        auto* made = new TestServer;
        made->source = std::make_shared<RecordingSource>(
            load_certificate_files(pki().file("server_chain.pem"), pki().file("server.key")));
        http::ServerOptions options;
        options.address = "127.0.0.1:0";
        options.read_timeout = std::chrono::seconds(1);
        options.write_timeout = std::chrono::seconds(1);
        options.error_log = [made](std::string_view line) {
            std::lock_guard lock(made->errors.mutex);
            made->errors.lines.emplace_back(line);
        };
        auto port = std::make_shared<std::promise<unsigned short>>();
        options.on_listening = [port](unsigned short p) { port->set_value(p); };
        ServerTlsOptions tls;
        tls.certificates = made->source;
        std::thread([options, tls] {
            std::string failure = listen_and_serve_tls(
                options,
                [](http::Request& req, http::ResponseWriter& w) {
                    if (req.path == "/big")
                        w.write(big_body());
                    else
                        w.write(req.path == "/remote" ? req.remote_addr : std::string("hello go"));
                },
                tls);
            ADD_FAILURE() << "server ended: " << failure;
        }).detach();
        made->port = port->get_future().get();
        return made;
    }();
    return *s;
}

int connect_tcp(unsigned short port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("connect failed");
    return fd;
}

// Reports whether the peer closed fd within timeout, reading and dropping what comes.
bool closed_within(int fd, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char buf[512];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        if (::recv(fd, buf, sizeof buf, 0) <= 0) return true;
    }
}

// A blocking TLS client that trusts the test root.
class Client {
  public:
    struct Options {
        std::string sni;
        std::string alpn;  // wire format: length-prefixed names
        SSL_SESSION* resume = nullptr;
    };

    explicit Client(const Options& o) {
        ctx_ = SSL_CTX_new(TLS_client_method());
        SSL_CTX_load_verify_locations(ctx_, pki().file("ca.pem").c_str(), nullptr);
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
        ssl_ = SSL_new(ctx_);
        fd_ = connect_tcp(server().port);
        SSL_set_fd(ssl_, fd_);
        if (!o.sni.empty()) SSL_set_tlsext_host_name(ssl_, o.sni.c_str());
        if (!o.alpn.empty())
            SSL_set_alpn_protos(ssl_, reinterpret_cast<const unsigned char*>(o.alpn.data()),
                                static_cast<unsigned>(o.alpn.size()));
        if (o.resume) SSL_set_session(ssl_, o.resume);
        SSL_set1_host(ssl_, "localhost");
        ERR_clear_error();
        connected_ = SSL_connect(ssl_) == 1;
        if (!connected_) failure_ = ERR_GET_REASON(ERR_peek_last_error());
        ERR_clear_error();
    }
    ~Client() {
        // A session that was not shut down is marked unresumable.
        if (connected_) SSL_shutdown(ssl_);
        SSL_free(ssl_);
        SSL_CTX_free(ctx_);
        ::close(fd_);
    }

    bool connected() const { return connected_; }
    int failure() const { return failure_; }
    std::string alpn() const {
        const unsigned char* p = nullptr;
        unsigned n = 0;
        SSL_get0_alpn_selected(ssl_, &p, &n);
        return std::string(reinterpret_cast<const char*>(p), p ? n : 0);
    }
    bool reused() const { return SSL_session_reused(ssl_) == 1; }
    SSL_SESSION* session() const { return SSL_get1_session(ssl_); }

    void send(std::string_view raw) { SSL_write(ssl_, raw.data(), static_cast<int>(raw.size())); }
    void shrink_receive_buffer() {
        int size = 64 * 1024;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    // Reads one answer that carries a Content-Length.
    std::string read_answer() {
        std::string out;
        char buf[4096];
        for (;;) {
            if (auto end = out.find("\r\n\r\n"); end != std::string::npos) {
                auto at = out.find("Content-Length: ");
                if (at != std::string::npos && at < end &&
                    out.size() >= end + 4 + std::stoul(out.substr(at + 16)))
                    return out;
            }
            int n = SSL_read(ssl_, buf, sizeof buf);
            if (n <= 0) return out;
            out.append(buf, static_cast<std::size_t>(n));
        }
    }

    // Sends raw and reads until the server's close_notify; returns what came and
    // whether the end was a clean TLS close.
    std::pair<std::string, bool> exchange(std::string_view raw) {
        SSL_write(ssl_, raw.data(), static_cast<int>(raw.size()));
        return read_to_close();
    }
    std::pair<std::string, bool> read_to_close() {
        std::string out;
        char buf[4096];
        for (;;) {
            int n = SSL_read(ssl_, buf, sizeof buf);
            if (n > 0) {
                out.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            bool clean = SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN;
            ERR_clear_error();
            return {out, clean};
        }
    }

  private:
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    int fd_ = -1;
    bool connected_ = false;
    int failure_ = 0;
};

constexpr std::string_view hello_request =
    "GET /hello HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";

}  // namespace

TEST(TlsServer, CertificateIsChosenFromTheHellosNameAndProtocols) {
    struct Case {
        std::string sni, alpn;
        std::string asked_name;
        bool asked_acme;
        std::string selected;
    };
    const Case cases[] = {
        {"LocalHost", "", "localhost", false, ""},
        {"", "", "", false, ""},
        {"localhost", "\x02h2\x08http/1.1", "localhost", false, "http/1.1"},
        // A client that speaks no protocol of ours gets no ALPN answer.
        {"localhost", "\x02h2", "localhost", false, ""},
        {"localhost",
         "\x0a"
         "acme-tls/1",
         "localhost", true, "acme-tls/1"},
    };
    server().source->take();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sni + " " + c.alpn);
        Client client({c.sni, c.alpn});
        ASSERT_TRUE(client.connected()) << client.failure();
        EXPECT_EQ(client.alpn(), c.selected);
        auto asked = server().source->take();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].first, c.asked_name);
        EXPECT_EQ(asked[0].second, c.asked_acme);
        auto [answer, clean] = client.exchange(hello_request);
        EXPECT_TRUE(clean) << "the server ends with close_notify";
        if (c.asked_acme)
            EXPECT_EQ(answer, "") << "a validation connection carries no HTTP";
        else
            EXPECT_NE(answer.find("\r\n\r\nhello go"), std::string::npos) << answer;
    }
}

TEST(TlsServer, NameWithoutCertificateIsRefusedInTheHandshake) {
    Client client({"refused.test", ""});
    EXPECT_FALSE(client.connected());
    EXPECT_EQ(client.failure(), SSL_R_TLSV1_UNRECOGNIZED_NAME);
    EXPECT_TRUE(server().errors.wait_for("http: TLS handshake error from 127.0.0.1:"));
}

TEST(TlsServer, ChainIsSentAndTheClientAddressIsTheTcpPeers) {
    // The client trusts the root alone: only the intermediate from the server lets the
    // leaf verify.
    Client client({"localhost", ""});
    ASSERT_TRUE(client.connected()) << client.failure();
    auto [answer, clean] =
        client.exchange("GET /remote HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    EXPECT_NE(answer.find("\r\n\r\n127.0.0.1:"), std::string::npos) << answer;
}

TEST(TlsServer, SessionsResumeFromTheLatestTicket) {
    // As browsers do: each connection resumes with the ticket the previous one got,
    // so a resumed connection must hand out a fresh ticket as well.
    SSL_SESSION* session = nullptr;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        Client client({"localhost", "", session});
        ASSERT_TRUE(client.connected());
        EXPECT_EQ(client.reused(), i > 0);
        // The tickets arrive after the handshake, before the answer.
        EXPECT_NE(client.exchange(hello_request).first.find("hello go"), std::string::npos);
        SSL_SESSION* latest = client.session();
        if (session) {
            EXPECT_NE(latest, session) << "no fresh ticket";
            SSL_SESSION_free(session);
        }
        session = latest;
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(SSL_SESSION_has_ticket(session), 1);
    }
    SSL_SESSION_free(session);
}

TEST(TlsServer, GarbageAndStalledHandshakesAreCutWithoutDisturbingOthers) {
    int garbage = connect_tcp(server().port);
    int stalled = connect_tcp(server().port);
    const char plain[] = "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(garbage, plain, sizeof plain - 1, MSG_NOSIGNAL);
    EXPECT_TRUE(closed_within(garbage, std::chrono::milliseconds(1000)));
    EXPECT_TRUE(server().errors.wait_for("http request"));

    // While one connection stalls, others are served.
    for (int i = 0; i < 3; ++i) {
        Client client({"localhost", ""});
        ASSERT_TRUE(client.connected());
        EXPECT_NE(client.exchange(hello_request).first.find("hello go"), std::string::npos);
    }
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(closed_within(stalled, std::chrono::milliseconds(3000)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2000));
    EXPECT_TRUE(server().errors.wait_for(": handshake timed out"));
    ::close(garbage);
    ::close(stalled);
}

TEST(TlsServer, LargeAnswerToAClientThatReadsLateArrivesWhole) {
    // The socket fills long before the answer is out: the server waits for room again
    // and again, each time with sealed records in hand.
    Client client({"localhost", ""});
    ASSERT_TRUE(client.connected());
    client.shrink_receive_buffer();
    client.send("GET /big HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto [answer, clean] = client.read_to_close();
    EXPECT_TRUE(clean);
    auto body_at = answer.find("\r\n\r\n");
    ASSERT_NE(body_at, std::string::npos);
    ASSERT_NE(answer.find("Transfer-Encoding: chunked\r\n"), std::string::npos)
        << answer.substr(0, body_at);
    std::string body;
    for (std::size_t at = body_at + 4;;) {
        std::size_t line_end = answer.find("\r\n", at);
        ASSERT_NE(line_end, std::string::npos) << "cut in a chunk's size";
        std::size_t size = std::stoul(answer.substr(at, line_end - at), nullptr, 16);
        if (size == 0) break;
        ASSERT_LE(line_end + 2 + size + 2, answer.size()) << "cut in a chunk";
        body.append(answer, line_end + 2, size);
        at = line_end + 2 + size + 2;
    }
    EXPECT_TRUE(body == big_body()) << "the body came changed: " << body.size() << " bytes";
}

TEST(TlsServer, KeptAliveConnectionWaitsForItsNextRequestAndPipelinesEndAtTheClose) {
    Client client({"localhost", ""});
    ASSERT_TRUE(client.connected());
    const std::string keep = "GET /hello HTTP/1.1\r\nHost: localhost\r\n\r\n";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        client.send(keep);
        EXPECT_NE(client.read_answer().find("\r\n\r\nhello go"), std::string::npos);
        // Idle between requests: the connection waits without reading into a buffer.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    // Two in one write, the second the last: both answered, then a clean close; what
    // comes after the last is not answered.
    auto [answers, clean] = client.exchange(keep + std::string(hello_request) + keep);
    EXPECT_TRUE(clean);
    std::size_t count = 0;
    for (auto at = answers.find("hello go"); at != std::string::npos;
         at = answers.find("hello go", at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << answers;
}

}  // namespace rookery::tls
