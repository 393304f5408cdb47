// AutoTLS end to end: the real program gets its certificates from Debian's pebble, on
// loopback, answering tls-alpn-01 on its HTTPS listener or http-01 on its HTTP
// listener, and curl verifies what it serves against pebble's root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "harness.hpp"
#include "pebble.hpp"
#include "test_pki.hpp"

namespace {

using namespace e2e;
using pebble_test::Pebble;
using pebble_test::shell;

// Both ports are drawn from free_port once, when a Ports is built, so the restart in the first
// test listens on the same pair as the first run.
struct Ports {
    unsigned short http = free_port();
    unsigned short https = free_port();
};

std::string auto_tls_conf(const Ports& p, const Pebble& pebble, std::string_view domains) {
    return listen_conf(p.http, "EnableHTTPS = true\nHTTPSAddr = 127.0.0.1\nHTTPSPort = " +
                                   std::to_string(p.https) +
                                   "\nAutoTLS = true\nTLSCacheDir = certs\nAutoTLSDomains = " +
                                   std::string(domains) +
                                   "\nAutoTLSDirectory = " + pebble.directory_url() +
                                   "\nAutoTLSTrustCaFile = " + pebble.https_ca_file() +
                                   "\nAutoTLSEmail = admin@acme.test\n");
}

// GET /hello over HTTPS by host name, verified against root (a PEM file), with curl's
// extra options: the body, or "curl failed" when the handshake or the verification fails.
std::string hello_over_tls(const std::string& host, unsigned short port, const std::string& root,
                           const std::string& extra = "") {
    const std::string p = std::to_string(port);
    try {
        return shell("curl -sS --fail --max-time 5 --cacert " + root + " --resolve " + host + ":" +
                     p + ":127.0.0.1 " + extra + " https://" + host + ":" + p + "/hello 2>/dev/null");
    } catch (const std::exception&) {
        // Anything shell throws, whether a refused handshake, a failed verification or an HTTP
        // error under --fail, collapses to this single string, which the tests compare against.
        return "curl failed";
    }
}

// Waits up to 20 seconds for the program's output to satisfy done.
bool eventually_out(const Server& server, const std::function<bool(const std::string&)>& done) {
    // The deadline is fixed once, at entry. done is checked before the deadline on every pass, so
    // a condition that becomes true on the last 100 ms poll still counts as success.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done(server.out())) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

mode_t mode_of(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // Masking with 0777 drops the file-type bits, so a regular file made with rw for the owner
    // only compares equal to 0600. If stat fails, st stays zero-filled and the mode reads 0, which
    // fails any expectation.
    return st.st_mode & 0777;
}

TEST(AutoTls, TlsAlpn01OnTheHttpsListenerThenServedBySniAndAfterARestart) {
    WorkDir dir;
    Ports ports;
    std::string root;
    {
        // Only the HTTPS port is validated: tls-alpn-01 must do it.
        Pebble pebble({.tls_port = ports.https});
        // The root is written into the work directory rather than held in memory, so curl can
        // still use it after pebble's scope ends and the program is restarted.
        root = (dir.path() / "root.pem").string();
        std::ofstream(root) << pebble.issuing_root_pem();
        // One name carries a leading space and capitals, yet the expected log lines below are all
        // lower-case. A pass therefore shows that the program trims and lower-cases what it is
        // given.
        dir.write("conf/app.conf", auto_tls_conf(ports, pebble, "www.acme.test, API.acme.test"));
        Server server(dir, ports.http);
        ASSERT_TRUE(server.wait_for_out("acme: certificate for www.acme.test issued", std::chrono::seconds(30)))
            << server.out() << pebble.log();
        ASSERT_TRUE(server.wait_for_out("acme: certificate for api.acme.test issued", std::chrono::seconds(30)))
            << server.out();
        EXPECT_EQ(hello_over_tls("www.acme.test", ports.https, root), "hello go");
        EXPECT_EQ(hello_over_tls("api.acme.test", ports.https, root), "hello go");
        // other.acme.test is not among the configured names, so whatever the listener presents for
        // it must not verify as that host.
        EXPECT_EQ(hello_over_tls("other.acme.test", ports.https, root), "curl failed");
        EXPECT_EQ(server.out().find("[E]"), std::string::npos) << server.out();
        // The two certificates and the ACME account key must all be readable by the owner only.
        for (const char* file : {"certs/www.acme.test.pem", "certs/api.acme.test.pem",
                                 "certs/acme_account.key"}) {
            SCOPED_TRACE(file);
            EXPECT_EQ(mode_of(dir.path() / file), 0600u);
        }
        // The server is stopped while pebble still exists. Leaving the scope then destroys pebble,
        // so the next run can only succeed from the files kept in certs.
        server.stop();
    }
    // Pebble is gone; the kept certificates serve on.
    Server again(dir, ports.http);
    // This wait uses the harness's default timeout. The message names the cache file, which shows
    // that the certificate was loaded from disk and not requested again.
    ASSERT_TRUE(again.wait_for_out("acme: certificate for api.acme.test taken from certs/api.acme.test.pem"))
        << again.out();
    EXPECT_EQ(hello_over_tls("www.acme.test", ports.https, root), "hello go");
    EXPECT_EQ(again.out().find("[E]"), std::string::npos) << again.out();
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // Each search restarts one character past the last hit, so overlapping matches count: "aaa"
    // holds "aa" twice. An empty part matches at every position, giving text.size() + 1.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string served_serial(const std::string& host, unsigned short port) {
    // The echo closes s_client's input, so it leaves right after the handshake. -servername picks
    // the certificate by SNI, and no verification is done. The result is the "serial=" line of
    // whatever certificate is actually being served.
    return shell("echo | openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                 " -servername " + host + " 2>/dev/null | openssl x509 -noout -serial");
}

TEST(AutoTls, Http01OnTheHttpListenerWhenTlsAlpn01CannotBeValidatedThenRenewed) {
    WorkDir dir;
    Ports ports;
    // Only the HTTP port is validated: tls-alpn-01 fails, http-01 follows. Six seconds
    // of life: renewal is due when two remain.
    Pebble pebble({.http_port = ports.http, .validity_seconds = 6});
    const std::string root = (dir.path() / "root.pem").string();
    std::ofstream(root) << pebble.issuing_root_pem();
    dir.write("conf/app.conf", auto_tls_conf(ports, pebble, "www.acme.test"));
    Server server(dir, ports.http);
    ASSERT_TRUE(server.wait_for_out("acme: certificate for www.acme.test issued", std::chrono::seconds(30)))
        << server.out() << pebble.log();
    // Pebble reaches only the HTTP port here, so the program must log its tls-alpn-01 failure
    // before falling back to http-01.
    EXPECT_NE(server.out().find("acme: certificate for www.acme.test not obtained by tls-alpn-01: "),
              std::string::npos)
        << server.out();
    EXPECT_EQ(hello_over_tls("www.acme.test", ports.https, root), "hello go");
    // Once validated, the challenge path is the application's again.
    auto answer = fetch(ports.http, request("GET", "/.well-known/acme-challenge/x"));
    ASSERT_TRUE(answer);
    // With the order finished, a challenge path is no longer answered by the ACME responder, so an
    // unknown token gets the application's own 404.
    EXPECT_EQ(answer->status, 404);

    const std::string first = served_serial("www.acme.test", ports.https);
    const std::string issued = "acme: certificate for www.acme.test issued";
    // The log accumulates across the run, so a second "issued" line marks the renewal.
    // eventually_out allows it 20 seconds, far more than the six-second lifetime.
    ASSERT_TRUE(eventually_out(server, [&](const std::string& out) { return count(out, issued) >= 2; }))
        << server.out();
    // A different serial shows that the renewed certificate is the one served, not merely issued
    // and stored.
    EXPECT_NE(served_serial("www.acme.test", ports.https), first);
    EXPECT_EQ(hello_over_tls("www.acme.test", ports.https, root), "hello go");
}

TEST(AutoTls, MutualTlsStillAsksClientsForCertificatesAndTlsAlpn01StillValidates) {
    WorkDir dir;
    Ports ports;
    test_pki::Pki pki;
    Pebble pebble({.tls_port = ports.https});
    const std::string root = (dir.path() / "root.pem").string();
    std::ofstream(root) << pebble.issuing_root_pem();
    // TrustCaFile is the CA for client certificates and is separate from AutoTLSTrustCaFile. The
    // mutual-TLS lines are appended after the AutoTLS settings.
    dir.write("conf/app.conf", auto_tls_conf(ports, pebble, "www.acme.test") +
                                   "EnableMutualHTTPS = true\nTrustCaFile = " + pki.file("ca.pem") + "\n");
    Server server(dir, ports.http);
    // Issuance through the HTTPS port shows that the tls-alpn-01 handshake is still answered even
    // though ordinary clients must now present a certificate.
    ASSERT_TRUE(server.wait_for_out("acme: certificate for www.acme.test issued", std::chrono::seconds(30)))
        << server.out() << pebble.log();
    EXPECT_EQ(server.out().find("[E]"), std::string::npos) << server.out();
    EXPECT_EQ(hello_over_tls("www.acme.test", ports.https, root,
                             "--cert " + pki.file("client.pem") + " --key " + pki.file("client.key")),
              "hello go");
    // Without --cert, curl offers no client certificate, and the handshake must be refused.
    EXPECT_EQ(hello_over_tls("www.acme.test", ports.https, root), "curl failed");
    // The certificate that the test PKI calls other_client is refused as well.
    EXPECT_EQ(hello_over_tls("www.acme.test", ports.https, root,
                             "--cert " + pki.file("other_client.pem") + " --key " +
                                 pki.file("other_client.key")),
              "curl failed");
}

TEST(AutoTls, HostNamesThatCannotGetCertificatesRefuseToStart) {
    struct {
        const char* domains;
        const char* message;
    } cases[] = {
        {"", "AutoTLS: no host names to get certificates for (set AutoTLSDomains)"},
        {" , ", "AutoTLS: no host names to get certificates for (set AutoTLSDomains)"},
        {"www.acme.test,../../x", "AutoTLS: \"../../x\" is not a lower-case host name"},
        {"under_score.test", "AutoTLS: \"under_score.test\" is not a lower-case host name"},
    };
    // Every case gets its own work directory and ports, so one refusal cannot leave files or a
    // listener behind for the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domains);
        WorkDir dir;
        Ports ports;
        // The configuration names no ACME directory, so these runs exercise host-name checks
        // alone, with no pebble involved.
        dir.write("conf/app.conf",
                  listen_conf(ports.http, "EnableHTTPS = true\nHTTPSPort = " + std::to_string(ports.https) +
                                              "\nAutoTLS = true\nAutoTLSDomains = " + c.domains + "\n"));
        Exit run = run_to_exit(dir);
        // Exit status 2 together with the message on stderr is how a refused configuration is
        // expected to end the run.
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

}  // namespace
