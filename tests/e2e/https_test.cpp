// HTTPS and mutual TLS from real clients (curl, openssl s_client) against the program:
// protocol versions and suites, the same answers as plain HTTP, keep-alive and
// pipelining over TLS, client certificates, and the HTTPS task's lines and endings.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "harness.hpp"
#include "test_pki.hpp"

namespace {

using namespace e2e;

// Built on first call and shared by every later one, so all tests and cases in the file point at
// the same certificate and key files; a function-local static gives that one-time construction by
// the language.
const test_pki::Pki& pki() {
    static const test_pki::Pki made;
    return made;
}

// A failed popen or a death by signal leaves status at -1, so callers can tell those from a real
// exit code.
struct Shell {
    int status = -1;
    std::string out;  // standard output and standard error together
};

// Runs a shell command under a time bound and collects what it prints.
Shell sh(const std::string& command) {
    Shell r;
    // timeout bounds each client at ten seconds so a hung handshake cannot stall the test, and
    // 2>&1 folds standard error into the pipe, where curl and s_client print handshake and verbose
    // lines. The command goes through /bin/sh, so callers do their own quoting.
    FILE* p = ::popen(("timeout 10 " + command + " 2>&1").c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    // pclose yields the shell's wait status; WIFEXITED keeps a normal exit code and turns a death
    // by signal into -1.
    int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// extra is appended after the HTTPS keys, so a test can add further lines. For example, port 8443
// yields "HTTPSPort = 8443" and the chain file as the certificate.
std::string tls_conf(unsigned short https_port, std::string_view extra = {}) {
    return "HTTPSAddr = 127.0.0.1\nHTTPSPort = " + std::to_string(https_port) +
           "\nEnableHTTPS = true\nHTTPSCertFile = " + pki().file("server_chain.pem") +
           "\nHTTPSKeyFile = " + pki().file("server.key") + "\n" + std::string(extra);
}

// Copies the templates and stylesheet from the source tree so that /, /getuser and the static CSS
// render in the work directory as they do in the deployment.
void write_site(const WorkDir& dir) {
    dir.write("views/index.tpl", repo_file("views/index.tpl"));
    dir.write("views/getusercontroller/get.tpl", repo_file("views/getusercontroller/get.tpl"));
    dir.write("static/css/site.css", repo_file("static/css/site.css"));
}

class Https : public ::testing::Test {
  protected:
    // HTTP and HTTPS each get a fresh port. The Server waits on the HTTPS port, so start returns
    // only once the TLS listener accepts connections.
    void start(std::string_view extra = {}) {
        write_site(dir_);
        http_port_ = free_port();
        https_port_ = free_port();
        dir_.write("conf/app.conf", listen_conf(http_port_, tls_conf(https_port_, extra)));
        server_ = std::make_unique<Server>(dir_, https_port_);
    }
    // curl against the HTTPS port as localhost, trusting the test root only.
    Shell curl(const std::string& args, const std::string& path = "/hello") {
        const std::string port = std::to_string(https_port_);
        return sh("curl -sS --cacert " + pki().file("ca.pem") + " --resolve localhost:" + port +
                  ":127.0.0.1 " + args + " https://localhost:" + port + path);
    }
    // printf turns the \r\n escapes that callers write as literal backslashes into CR LF. input
    // sits inside single quotes within a double-quoted sh -c, so it must contain neither kind of
    // quote.
    Shell s_client(const std::string& args, const std::string& input = "") {
        return sh("sh -c \"printf '" + input +
                  "' | openssl s_client -connect 127.0.0.1:" + std::to_string(https_port_) +
                  " -CAfile " + pki().file("ca.pem") + " " + args + "\"");
    }
    // Members are destroyed in reverse order, so server_ stops the program before dir_ removes the
    // directory it runs in.
    WorkDir dir_;
    unsigned short http_port_ = 0, https_port_ = 0;
    std::unique_ptr<Server> server_;
};

TEST_F(Https, ProtocolVersionsAndSuites) {
    start();
    // Old versions are refused by the server (the client's own floor is lowered).
    for (const char* version : {"-tls1", "-tls1_1"}) {
        SCOPED_TRACE(version);
        // SECLEVEL=0 lets the client itself offer TLS 1.0 and 1.1, so the protocol-version alert
        // can only come from the server's refusal.
        Shell r = s_client(std::string(version) + " -cipher DEFAULT@SECLEVEL=0");
        EXPECT_NE(r.out.find("alert protocol version"), std::string::npos) << r.out;
    }
    struct Case {
        const char* args;
        bool accepted;
    };
    // An accepted case must exit 0 with exactly the body; a refused one must fail and show a
    // handshake failure.
    const Case cases[] = {
        {"--tlsv1.2 --tls-max 1.2", true},
        {"--tlsv1.3", true},
        {"--tlsv1.2 --tls-max 1.2 --ciphers ECDHE-ECDSA-CHACHA20-POLY1305", true},
        // ECDHE but CBC, and no key exchange of its own: neither is offered.
        {"--tlsv1.2 --tls-max 1.2 --ciphers ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES256-SHA",
         false},
        {"--tlsv1.2 --tls-max 1.2 --ciphers AES128-GCM-SHA256", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Shell r = curl(c.args);
        if (c.accepted) {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.out, "hello go");
        } else {
            EXPECT_NE(r.status, 0) << r.out;
            EXPECT_NE(r.out.find("handshake failure"), std::string::npos) << r.out;
        }
    }
    // -v makes curl report the negotiated ALPN protocol on standard error, which sh merges into
    // out; -o /dev/null drops the body.
    Shell alpn = curl("-v --http1.1 -o /dev/null");
    EXPECT_NE(alpn.out.find("ALPN: server accepted http/1.1"), std::string::npos) << alpn.out;
}

TEST_F(Https, AnswersAreThoseOfPlainHttp) {
    // Development mode makes the server print a line per request, which the checks after the loop
    // look for.
    start("RunMode = dev\n");
    const std::string http = "http://127.0.0.1:" + std::to_string(http_port_);
    struct Case {
        const char* path;
        const char* args;
    };
    const Case cases[] = {
        {"/", ""},
        {"/hello", ""},
        {"/getuser?name=a&age=3", ""},
        {"/getuser", "-d data=over+tls"},
        {"/static/css/site.css", ""},
        {"/missing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Everything but the Date field, which may tick between the two requests.
        const std::string drop_date = " | grep -iv '^date:'";
        // The response head is kept with -i, so status line, headers and body must all match
        // between the two transports, Date aside.
        Shell plain =
            sh("curl -sS -i " + std::string(c.args) + " '" + http + c.path + "'" + drop_date);
        const std::string port = std::to_string(https_port_);
        Shell secure =
            sh("curl -sS -i --cacert " + pki().file("ca.pem") + " --resolve localhost:" + port +
               ":127.0.0.1 " + c.args + " 'https://localhost:" + port + c.path + "'" + drop_date);
        EXPECT_EQ(secure.out, plain.out);
        EXPECT_NE(plain.out.find("HTTP/1.1 "), std::string::npos) << plain.out;
    }
    // The development request line of a request over TLS names the TCP peer.
    EXPECT_TRUE(server_->wait_for_out("|      127.0.0.1|"));
    EXPECT_NE(server_->out().find("/getuser   r:/getuser"), std::string::npos);
}

TEST_F(Https, TheRoadKnowsTheConnectionIsTls) {
    // A session cookie set over HTTPS is marked Secure; the same over plain HTTP is not.
    start("SessionOn = true\n");
    Shell secure = curl("-i");
    Shell plain = sh("curl -sS -i http://127.0.0.1:" + std::to_string(http_port_) + "/hello");
    // Both responses must set the cookie, so the Secure check below compares like with like.
    for (const Shell* r : {&secure, &plain})
        ASSERT_NE(r->out.find("Set-Cookie: rookerysessionID="), std::string::npos) << r->out;
    EXPECT_NE(secure.out.find("; Secure"), std::string::npos) << secure.out;
    EXPECT_EQ(plain.out.find("; Secure"), std::string::npos) << plain.out;
}

TEST_F(Https, KeepAliveAndPipeliningOverTls) {
    start();
    // The helper appends its own /hello URL after this one, so curl fetches two URLs in one run;
    // one -o per URL discards both bodies, and -v reports whether the second reused the
    // connection.
    Shell reuse = curl(
        "-v -o /dev/null -o /dev/null https://localhost:" + std::to_string(https_port_) + "/hello");
    EXPECT_NE(reuse.out.find("Re-using existing connection"), std::string::npos) << reuse.out;
    // The second request asks for Connection: close, so the server ends the connection after both
    // answers; -ign_eof keeps s_client reading after its input runs out.
    const std::string two =
        "GET /hello HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n"
        "GET /hello HTTP/1.1\\r\\nHost: x\\r\\nConnection: close\\r\\n\\r\\n";
    Shell pipelined = s_client("-quiet -ign_eof", two);
    std::size_t first = pipelined.out.find("hello go");
    ASSERT_NE(first, std::string::npos) << pipelined.out;
    // The search starts just after the first match, so only a second body can satisfy it.
    EXPECT_NE(pipelined.out.find("hello go", first + 1), std::string::npos) << pipelined.out;
}

TEST_F(Https, SessionsResumeFromTickets) {
    start();
    // The saved session lives in the work directory and goes with it.
    const std::string sess = (dir_.path() / "session").string();
    for (const char* version : {"-tls1_2", "-tls1_3"}) {
        SCOPED_TRACE(version);
        // The first run saves its session. It sends a request and reads until the server closes,
        // because under TLS 1.3 the ticket comes after the handshake and must arrive before the
        // client exits.
        s_client(std::string(version) + " -quiet -ign_eof -sess_out " + sess,
                 "GET /hello HTTP/1.1\\r\\nHost: x\\r\\nConnection: close\\r\\n\\r\\n");
        Shell again = s_client(std::string(version) + " -sess_in " + sess);
        // The prefix "Reused, TLSv1." matches both the 1.2 and the 1.3 report.
        EXPECT_NE(again.out.find("Reused, TLSv1."), std::string::npos) << again.out;
    }
}

TEST_F(Https, MutualTlsWantsACertificateOfTheTrustedAuthority) {
    start("EnableMutualHTTPS = true\nTrustCaFile = " + pki().file("ca.pem") + "\n");
    struct Case {
        std::string cert;
        bool accepted;
    };
    // Three refused cases (no certificate, one from another chain, an expired one) and one
    // accepted; each runs under both protocol versions below.
    const Case cases[] = {
        {"", false},
        {"--cert " + pki().file("other_client.pem") + " --key " + pki().file("other_client.key"),
         false},
        {"--cert " + pki().file("expired.pem") + " --key " + pki().file("expired.key"), false},
        {"--cert " + pki().file("client.pem") + " --key " + pki().file("client.key"), true},
    };
    for (const char* version : {"--tlsv1.2 --tls-max 1.2", "--tlsv1.3"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(version) + " " + c.cert);
            Shell r = curl(std::string(version) + " " + c.cert);
            if (c.accepted) {
                EXPECT_EQ(r.out, "hello go");
            } else {
                EXPECT_NE(r.status, 0) << r.out;
                // A refused case must not show the body anywhere in the output, not just fail.
                EXPECT_EQ(r.out.find("hello go"), std::string::npos) << r.out;
            }
        }
    }
    // The refused handshakes must appear in the server log with the peer address.
    EXPECT_TRUE(server_->wait_for_out("TLS handshake error from 127.0.0.1:"));
}

TEST(HttpsTask, FailuresEndTheProcessWithTheirLine) {
    const std::string cert = pki().file("server_chain.pem");
    const std::string key = pki().file("server.key");
    struct Case {
        std::string name, files, want;
    };
    const Case cases[] = {
        {"missing certificate", "HTTPSCertFile = nowhere.pem\nHTTPSKeyFile = " + key,
         "ListenAndServeTLS:  open nowhere.pem: no such file or directory"},
        {"missing key", "HTTPSCertFile = " + cert + "\nHTTPSKeyFile = nowhere.key",
         "ListenAndServeTLS:  open nowhere.key: no such file or directory"},
        {"key of another certificate",
         "HTTPSCertFile = " + cert + "\nHTTPSKeyFile = " + pki().file("stray.key"),
         "ListenAndServeTLS:  " + pki().file("stray.key") +
             ": private key does not match the certificate in " + cert},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir dir;
        unsigned short https_port = free_port();
        dir.write("conf/app.conf",
                  listen_conf(free_port(),
                              "FileLineNum = false\nEnableHTTPS = true\nHTTPSAddr = "
                              "127.0.0.1\nHTTPSPort = " +
                                  std::to_string(https_port) + "\n" + c.files + "\n"));
        // Each bad file ends the process, and the test expects exit status 0 together with the
        // critical line.
        Exit run = run_to_exit(dir);
        EXPECT_EQ(run.status, 0);
        // The start line is printed before the certificate or key is loaded, so it appears even
        // when loading fails.
        EXPECT_NE(run.out.find("[I]\x1b[0m  https server Running on https://127.0.0.1:" +
                               std::to_string(https_port)),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("[C]\x1b[0m  " + c.want + "\n"), std::string::npos) << run.out;
    }
}

TEST(HttpsTask, PortInUseEndsTheProcess) {
    WorkDir dir;
    unsigned short busy = free_port();
    // A plain program holds the port first.
    WorkDir other;
    other.write("conf/app.conf", listen_conf(busy));
    // A second program keeps busy open on plain HTTP for the whole test, so the TLS bind below
    // must fail.
    Server holder(other, busy);
    // HTTP gets a fresh port and only HTTPS is pointed at the occupied one.
    dir.write("conf/app.conf", listen_conf(free_port(), tls_conf(busy)));
    Exit run = run_to_exit(dir);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("ListenAndServeTLS:  listen tcp 127.0.0.1:" + std::to_string(busy) +
                           ": bind: address already in use"),
              std::string::npos)
        << run.out;
}

TEST(HttpsTask, EndingsWithoutStopSignalLeaveHttpServing) {
    const std::string files = "HTTPSCertFile = " + pki().file("server.pem") +
                              "\nHTTPSKeyFile = " + pki().file("server.key") + "\n";
    struct Case {
        std::string name, conf, line;
        bool running_line;  // the start line comes before the trust file is read
    };
    const Case cases[] = {
        {"conflict", "EnableHTTPS = true\nHTTPSPort = 0\n",
         "Start https server error, conflict with http. Please reset https port", false},
        {"unreadable trust file", "EnableMutualHTTPS = true\nTrustCaFile = nowhere.pem\n" + files,
         "MutualHTTPS should provide TrustCaFile", true},
        {"trust file without certificates",
         "EnableMutualHTTPS = true\nTrustCaFile = " + pki().file("server.key") + "\n" + files,
         "MutualHTTPS should provide TrustCaFile", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir dir;
        unsigned short port = free_port(), https_port = free_port();
        dir.write("conf/app.conf",
                  listen_conf(port, "FileLineNum = false\nHTTPSAddr = 127.0.0.1\nHTTPSPort = " +
                                        std::to_string(https_port) + "\n" + c.conf));
        // Readiness is checked on the HTTP port, since HTTPS never comes up in any of these cases.
        Server server(dir, port);
        EXPECT_TRUE(server.wait_for_out("[I]\x1b[0m  " + c.line + "\n")) << server.out();
        EXPECT_EQ(
            server.out().find("https server Running on https://127.0.0.1:") != std::string::npos,
            c.running_line)
            << server.out();
        // A short pause lets the HTTPS side finish ending before HTTP is checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto r = fetch(port, request("GET", "/hello"));
        ASSERT_TRUE(r) << server.out();
        EXPECT_EQ(r->body, "hello go");
        // -k skips verification, so a nonzero status means nothing answered on the HTTPS port, not
        // a certificate problem.
        EXPECT_NE(sh("curl -sk https://127.0.0.1:" + std::to_string(https_port) + "/hello").status,
                  0)
            << "nothing listens for HTTPS";
    }
}

TEST(HttpsTask, PortZeroWithoutHttpIsTheHttpsServicePort) {
    {
        // Only where 443 can be had: root, and no one else on it.
        int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        // A zeroed address binds the wildcard address, the same one a server with no HTTPSAddr
        // would take.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(443);
        int one = 1;
        ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Binding below 1024 needs privilege, and a socket that failed to open also fails here, so
        // both lead to a skip.
        bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(probe);
        if (!free) GTEST_SKIP() << "port 443 cannot be had here";
    }
    WorkDir dir;
    dir.write("conf/app.conf",
              "EnableHTTP = false\nEnableHTTPS = true\nHTTPSPort = 0\n"
              "HTTPSCertFile = " +
                  pki().file("server_chain.pem") + "\nHTTPSKeyFile = " + pki().file("server.key") +
                  "\n");
    Server server(dir, 443);
    EXPECT_TRUE(server.wait_for_out("https server Running on https://\n")) << server.out();
    Shell r = sh("curl -sS --cacert " + pki().file("ca.pem") +
                 " --resolve localhost:443:127.0.0.1 https://localhost/hello");
    EXPECT_EQ(r.out, "hello go");
}

}  // namespace

namespace {

// The first child of pid, from the kernel's lists of its threads' children (-1: none).
pid_t child_of(pid_t pid) {
    // Linux lists children per thread in /proc/<pid>/task/<tid>/children, so each thread is read
    // in turn and the first number found wins. A pid that has gone makes the directory iterator
    // throw.
    for (const auto& task : std::filesystem::directory_iterator(
             "/proc/" + std::to_string(pid) + "/task",
             std::filesystem::directory_options::skip_permission_denied)) {
        std::ifstream in(task.path() / "children");
        pid_t child = -1;
        if (in >> child) return child;
    }
    return -1;
}

// Waits until pid, a child of this process, ends; returns its exit status, or -1 when
// it was killed or is still running after within.
int wait_exit(pid_t pid, std::chrono::milliseconds within) {
    // Polls every 10 ms. WNOWAIT leaves the child waitable, so Server's own stop or a later
    // waitpid can still reap it.
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
        siginfo_t info{};
        // With WNOHANG and no change, waitid returns 0 and leaves the zeroed si_pid at 0; the pid
        // check separates that from a real exit.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            return info.si_code == CLD_EXITED ? info.si_status : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

}  // namespace

TEST(HttpsTask, GracefulRestartHandsTheHttpsListenerOver) {
    // The new copy outlives the process that starts it: it becomes this test's child.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    WorkDir dir;
    write_site(dir);
    const unsigned short https_port = free_port();
    dir.write("conf/app.conf",
              listen_conf(free_port(), "Graceful = true\n" + tls_conf(https_port)));
    Server first(dir, https_port);
    const std::string hello = "curl -sS --cacert " + pki().file("ca.pem") +
                              " --resolve localhost:" + std::to_string(https_port) +
                              ":127.0.0.1 https://localhost:" + std::to_string(https_port) +
                              "/hello";
    EXPECT_EQ(sh(hello).out, "hello go");

    // SIGHUP starts the graceful restart: the program starts a new copy and hands it the listening
    // sockets.
    ASSERT_EQ(::kill(first.pid(), SIGHUP), 0);
    pid_t next = -1;
    // Polls up to 500 times at 10 ms, about five seconds, for the new copy to appear as a child of
    // the old one.
    for (int i = 0; i < 500 && next < 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        next = child_of(first.pid());
    }
    ASSERT_GT(next, 0) << first.out();
    EXPECT_EQ(wait_exit(first.pid(), std::chrono::seconds(15)), 0)
        << "the old copy drains and ends";
    EXPECT_EQ(sh(hello).out, "hello go") << "the new copy serves HTTPS on the inherited socket";

    // The new copy is this test's child through the subreaper setting, so it can be signalled and
    // waited on here.
    ASSERT_EQ(::kill(next, SIGTERM), 0);
    EXPECT_EQ(wait_exit(next, std::chrono::seconds(15)), 0);
    ::waitpid(next, nullptr, 0);
    EXPECT_EQ(first.out().find("Running on"), std::string::npos)
        << "graceful servers log no start line";
    EXPECT_EQ(first.out().find("[C]"), std::string::npos) << first.out();
}
