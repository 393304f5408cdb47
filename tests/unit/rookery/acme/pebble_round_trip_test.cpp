// The manager against Debian's pebble: real orders, real validations of both challenge
// types on loopback, real chains checked against the root pebble issues under.
#include "rookery/acme/manager.hpp"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "pebble.hpp"
#include "responders.hpp"
#include "rookery/acme/certificate_files.hpp"

namespace rookery::acme {
namespace {

using namespace std::chrono_literals;
using pebble_test::Pebble;
using pebble_test::PebbleOptions;
using pebble_test::TempDir;

// What a manager reported, for the test to wait on and look through.
class Reports {
  public:
    // The test thread reads while the manager reports, so every access holds the mutex, and the
    // readers return copies to look through without it.
    void add(bool error, std::string_view text) {
        std::lock_guard lock(m_);
        (error ? errors_ : infos_).emplace_back(text);
    }
    std::vector<std::string> errors() const {
        std::lock_guard lock(m_);
        return errors_;
    }
    std::vector<std::string> infos() const {
        std::lock_guard lock(m_);
        return infos_;
    }

  private:
    // It is mutable so that the const readers can lock it.
    mutable std::mutex m_;
    std::vector<std::string> infos_, errors_;
};

// Checks done, and while it is false sleeps 50 ms until limit has passed. A condition that is
// already true costs no sleep, and done is always checked at least once.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The short timeouts and the one-second retry delay keep the failure and retry cases within the 30
// s limit of eventually. The callbacks capture reports by reference, so it must outlive the
// manager.
ManagerOptions options_for(const std::string& directory, const std::string& trust,
                           const TempDir& cache, std::vector<std::string> types, Reports& reports) {
    ManagerOptions o;
    o.domains = {"www.acme.test"};
    o.cache_dir = cache.file("certs");
    o.client.directory_url = directory;
    // This is the CA file for the ACME server's own HTTPS certificate, not the root that issued
    // certificates are checked against.
    o.client.transport.trust_ca_file = trust;
    o.client.transport.timeout = 10s;
    o.client.validation_timeout = 20s;
    o.challenge_types = std::move(types);
    o.retry_delay = 1s;
    o.info = [&reports](std::string_view t) { reports.add(false, t); };
    o.error = [&reports](std::string_view t) { reports.add(true, t); };
    return o;
}

// Each line ends with a newline; the result goes into failure messages.
std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
}

// Reports whether the record's leaf and chain verify against root for host.
bool verifies(const tls::Certificate& cert, const std::string& root_pem, const std::string& host) {
    BIO* bio = BIO_new_mem_buf(root_pem.data(), static_cast<int>(root_pem.size()));
    X509* root = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, root);
    // The stack borrows the record's certificates without taking references, so sk_X509_free frees
    // only the stack, not the certificates.
    STACK_OF(X509)* chain = sk_X509_new_null();
    for (const auto& c : cert.chain) sk_X509_push(chain, c.get());
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, cert.leaf.get(), chain);
    // Because the host name is checked too, a valid chain for another name still fails.
    X509_VERIFY_PARAM_set1_host(X509_STORE_CTX_get0_param(ctx), host.c_str(), host.size());
    bool ok = X509_verify_cert(ctx) == 1;
    X509_STORE_CTX_free(ctx);
    sk_X509_free(chain);
    X509_STORE_free(store);
    // The store holds its own reference to root, so the test's reference is freed separately.
    X509_free(root);
    return ok;
}

// Starts the manager and waits for its first certificate; null (and a failure) when
// none came.
std::shared_ptr<const tls::Certificate> first_certificate(Manager& manager, const Reports& reports,
                                                          const Pebble& pebble) {
    // start obtains certificates in the background; choose returns null until the first one
    // arrives.
    manager.start();
    if (!eventually([&] { return manager.choose("www.acme.test", false) != nullptr; }))
        ADD_FAILURE() << joined(reports.errors()) << pebble.log();
    return manager.choose("www.acme.test", false);
}

bool same_leaf(const tls::Certificate& a, const tls::Certificate& b) {
    // X509_cmp compares the certificates themselves, so two separately issued leaves for the same
    // name differ.
    return X509_cmp(a.leaf.get(), b.leaf.get()) == 0;
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // A failed stat leaves st zeroed, which gives 0, and no expected mode matches that.
    return st.st_mode & 0777;
}

// One run of the round trip: the challenge types in the order the manager tries them, which
// responder the ACME server is pointed at, and the error text expected when the first type fails.
struct Case {
    const char* name;
    std::vector<std::string> types;
    bool tls_responder, http_responder;
    const char* error_fragment;  // in the reports when a first type failed; "" for none
};

TEST(PebbleRoundTrip, CertificateIssuedByEachChallengeTypeServedBySni) {
    // The third case leaves tls_port at 0, so the tls-alpn-01 validation cannot succeed. The
    // manager must report that failure and then obtain the certificate with http-01.
    const Case cases[] = {
        {"tls-alpn-01", {"tls-alpn-01"}, true, false, ""},
        {"http-01", {"http-01"}, false, true, ""},
        {"tls-alpn-01 unanswered, http-01 next",
         {"tls-alpn-01", "http-01"}, false, true,
         "certificate for www.acme.test not obtained by tls-alpn-01: tls-alpn-01 challenge for "
         "www.acme.test invalid: urn:ietf:params:acme:error:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both responders listen in every case; only the ports handed to the Pebble decide which
        // one the validator reaches.
        testing::TlsResponder tls;
        testing::HttpResponder http;
        Pebble pebble({.http_port = c.http_responder ? http.port() : static_cast<unsigned short>(0),
                       .tls_port = c.tls_responder ? tls.port() : static_cast<unsigned short>(0)});
        TempDir cache;
        Reports reports;
        Manager manager(options_for(pebble.directory_url(), pebble.https_ca_file(), cache,
                                    c.types, reports));
        // The responders start serving before manager.start(), so they can answer as soon as a
        // validation begins.
        tls.start(manager);
        http.start(manager);
        // The cache directory is new, so before start there is nothing to serve.
        EXPECT_EQ(manager.choose("www.acme.test", false), nullptr);
        auto cert = first_certificate(manager, reports, pebble);
        ASSERT_NE(cert, nullptr);
        EXPECT_TRUE(verifies(*cert, pebble.issuing_root_pem(), "www.acme.test"));
        // Only the names asked for, and no name at all, get nothing.
        EXPECT_EQ(manager.choose("other.acme.test", false), nullptr);
        EXPECT_EQ(manager.choose("", false), nullptr);
        // The answers are gone once validation is over.
        EXPECT_EQ(manager.choose("www.acme.test", true), nullptr);

        const std::string file = manager.cache_file("www.acme.test");
        EXPECT_EQ(mode_of(file), 0600u);
        // The account key and the cache directory, made during the order, must be owner-only just
        // like the certificate file.
        EXPECT_EQ(mode_of(cache.file("certs/acme_account.key")), 0600u);
        EXPECT_EQ(mode_of(cache.file("certs")), 0700u);
        const std::string pem = read_file(file);
        // The same text goes in as both arguments because the one file holds both the key and the
        // certificate.
        auto cached = parse_certificate(pem, pem);
        ASSERT_TRUE(cached);
        EXPECT_TRUE(same_leaf(*cached, *cert));
        // The chain read back from the file must have as many certificates as the one being
        // served.
        EXPECT_EQ(cached->chain.size(), cert->chain.size());

        // An empty fragment means no error may be reported at all.
        if (*c.error_fragment)
            EXPECT_NE(joined(reports.errors()).find(c.error_fragment), std::string::npos)
                << joined(reports.errors());
        else
            EXPECT_TRUE(reports.errors().empty()) << joined(reports.errors());
    }
}

TEST(PebbleRoundTrip, CachedCertificateServesAfterRestartWithoutTheAcmeServer) {
    TempDir cache;
    std::shared_ptr<const tls::Certificate> first;
    {
        // This scope ends the manager, responder and ACME server before the second manager is
        // made.
        testing::HttpResponder http;
        Pebble pebble({.http_port = http.port()});
        Reports reports;
        Manager manager(options_for(pebble.directory_url(), pebble.https_ca_file(), cache,
                                    {"http-01"}, reports));
        http.start(manager);
        first = first_certificate(manager, reports, pebble);
        ASSERT_NE(first, nullptr);
    }
    // Pebble is gone: a manager that tried to reach it would report failures.
    Reports reports;
    // A free port with nothing on it and no trust file: any attempt to reach an ACME server would
    // fail and be reported as an error.
    Manager again(options_for("https://127.0.0.1:" + std::to_string(pebble_test::free_port()) + "/dir",
                              "", cache, {"http-01"}, reports));
    // The cached certificate is served right after construction, before start is called.
    auto reused = again.choose("www.acme.test", false);
    ASSERT_NE(reused, nullptr);
    EXPECT_TRUE(same_leaf(*reused, *first));
    again.start();
    // Gives the started manager time to report. The single expected report is the info line naming
    // the cache file, which shows it sought no new certificate.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(reports.errors().empty()) << joined(reports.errors());
    ASSERT_EQ(reports.infos().size(), 1u);
    EXPECT_TRUE(reports.infos()[0].starts_with("acme: certificate for www.acme.test taken from " +
                                               again.cache_file("www.acme.test") + ", valid until "))
        << reports.infos()[0];
}

TEST(PebbleRoundTrip, IssuedCertificateServesWhenItCannotBeKept) {
    testing::HttpResponder http;
    Pebble pebble({.http_port = http.port()});
    TempDir cache;
    Reports reports;
    Manager manager(options_for(pebble.directory_url(), pebble.https_ca_file(), cache,
                                {"http-01"}, reports));
    // A directory where the file should go: the rename onto it fails.
    std::filesystem::create_directories(manager.cache_file("www.acme.test") + "/in-the-way");
    http.start(manager);
    // The certificate is served from memory even though it could not be written to the cache.
    ASSERT_NE(first_certificate(manager, reports, pebble), nullptr);
    // The error can come after the certificate is already served, so the test waits for it
    // separately.
    ASSERT_TRUE(eventually([&] { return !reports.errors().empty(); }));
    EXPECT_TRUE(reports.errors()[0].starts_with("acme: certificate for www.acme.test not kept: cannot rename to " +
                                                manager.cache_file("www.acme.test") + ": "))
        << reports.errors()[0];
    // The .new file written before the rename must not be left behind when the rename fails.
    EXPECT_FALSE(std::filesystem::exists(manager.cache_file("www.acme.test") + ".new"));
}

TEST(PebbleRoundTrip, RenewedBeforeExpiryWithoutARestart) {
    testing::HttpResponder http;
    // Six seconds of life: renewal is due when two remain.
    Pebble pebble({.http_port = http.port(), .validity_seconds = 6});
    TempDir cache;
    Reports reports;
    Manager manager(options_for(pebble.directory_url(), pebble.https_ca_file(), cache,
                                {"http-01"}, reports));
    http.start(manager);
    auto first = first_certificate(manager, reports, pebble);
    ASSERT_NE(first, nullptr);
    // The first leaf's end of validity, so the test can check that the renewal arrived before it.
    const auto first_end = validity(first->leaf.get()).not_after;
    // choose keeps serving the first leaf until the renewed one replaces it.
    ASSERT_TRUE(eventually([&] { return !same_leaf(*manager.choose("www.acme.test", false), *first); }))
        << joined(reports.errors());
    EXPECT_LT(std::chrono::system_clock::now(), first_end);  // renewed before it ran out
    auto renewed = manager.choose("www.acme.test", false);
    EXPECT_TRUE(verifies(*renewed, pebble.issuing_root_pem(), "www.acme.test"));
    const std::string pem = read_file(manager.cache_file("www.acme.test"));
    // The renewal must also replace the certificate in the cache file.
    EXPECT_TRUE(same_leaf(*parse_certificate(pem, pem), *renewed));
}

TEST(PebbleRoundTrip, FailuresAreReportedAndRetriedWithoutACertificate) {
    Pebble pebble({});  // validates against closed ports
    // Each case fails at a different stage: connecting, trusting the server's certificate, the URL
    // scheme, and validation.
    struct Failure {
        const char* name;
        std::string directory, trust;
        const char* fragment;
    } failures[] = {
        {"nobody at the directory address",
         "https://127.0.0.1:" + std::to_string(pebble_test::free_port()) + "/dir",
         pebble.https_ca_file(), "Couldn't connect to server"},
        {"the server's certificate is not trusted", pebble.directory_url(), "",
         "certificate"},
        {"not an https address", "http://127.0.0.1:1/dir", "", "Protocol \"http\" not supported"},
        {"validation fails", pebble.directory_url(), pebble.https_ca_file(),
         "http-01 challenge for www.acme.test invalid: urn:ietf:params:acme:error:connection"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        TempDir cache;
        Reports reports;
        Manager manager(options_for(f.directory, f.trust, cache, {"http-01"}, reports));
        manager.start();
        // Two errors show that the manager reported the failure and then retried at least once
        // after the retry delay.
        ASSERT_TRUE(eventually([&] { return reports.errors().size() >= 2; })) << pebble.log();
        const std::string first = reports.errors()[0];
        EXPECT_TRUE(first.starts_with("acme: certificate for www.acme.test not obtained by http-01: "))
            << first;
        EXPECT_NE(first.find(f.fragment), std::string::npos) << first;
        // A failed order leaves nothing to serve and no cache file.
        EXPECT_EQ(manager.choose("www.acme.test", false), nullptr);
        EXPECT_FALSE(std::filesystem::exists(manager.cache_file("www.acme.test")));
    }
}

}  // namespace
}  // namespace rookery::acme
