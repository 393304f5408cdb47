// The manager without an ACME server: the names it takes, what it reads from its
// cache directory, what handshakes get. The round trips are in pebble_round_trip_test.
#include "rookery/acme/manager.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

#include "pebble.hpp"
#include "rookery/acme/certificate_files.hpp"
#include "rookery/acme/challenge.hpp"

namespace rookery::acme {
namespace {

TEST(HostName, WhatTheManagerTakes) {
    // The accepted names are dot-separated labels of lower-case letters and digits with inner
    // hyphens. The rejected ones cover upper case, empty labels, labels with a leading or trailing
    // hyphen, a leading or trailing dot, underscores, wildcards, lists, spaces and path
    // characters.
    struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"example.com", true},       {"a.b-c.d9", true},         {"localhost", true},
        {"", false},                 {"Example.com", false},     {"example.com.", false},
        {".example.com", false},     {"a..b", false},            {"-a.com", false},
        {"a-.com", false},           {"a_b.com", false},         {"../etc", false},
        {"a/b", false},              {"*.example.com", false},   {"a.com,b.com", false},
        {"a b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_host_name(c.text), c.ok);
    }
    // A label may hold 63 characters but not 64.
    EXPECT_TRUE(is_host_name(std::string(63, 'a') + ".com"));
    EXPECT_FALSE(is_host_name(std::string(64, 'a') + ".com"));
}

// Sets two domains, a cache directory inside the temporary directory and a loopback directory URL.
// The error callback appends each report to errors, so that vector must outlive the manager.
ManagerOptions options(const pebble_test::TempDir& dir, std::vector<std::string>* errors) {
    ManagerOptions o;
    o.domains = {"www.acme.test", "api.acme.test"};
    o.cache_dir = dir.file("certs");
    o.client.directory_url = "https://127.0.0.1:1/dir";
    o.error = [errors](std::string_view t) { errors->emplace_back(t); };
    return o;
}

TEST(Manager, RefusesANameThatIsNoHostName) {
    pebble_test::TempDir dir;
    std::vector<std::string> errors;
    ManagerOptions o = options(dir, &errors);
    o.domains.push_back("../../etc/x");
    // The constructor must throw invalid_argument; reaching the next line means it accepted the
    // name.
    try {
        Manager m(std::move(o));
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "\"../../etc/x\" is not a lower-case host name");
    }
}

TEST(Manager, CacheFilesThatDoNotFitAreReportedAndSkipped) {
    pebble_test::TempDir dir;
    std::vector<std::string> errors;
    // This first manager creates the cache directory and gives the path of the file that each case
    // writes.
    Manager probe(options(dir, &errors));  // makes the directory
    const tls::Certificate www = tls_alpn_certificate("www.acme.test", "x");
    const tls::Certificate other = tls_alpn_certificate("other.acme.test", "x");
    tls::Certificate mismatched = www;
    mismatched.key = other.key;
    // In the last case, certificate_pem(www) begins with www's key PEM, so dropping that many
    // characters leaves only www's certificate, which is then paired with other's key.
    struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"garbage", "garbage"},
        {"key without certificate", private_key_pem(www.key.get())},
        {"certificate of another name", certificate_pem(other)},
        {"key of another certificate", private_key_pem(other.key.get()) +
                                           certificate_pem(www).substr(private_key_pem(www.key.get()).size())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        write_private_file(probe.cache_file("www.acme.test"), c.content);
        // A fresh manager reads the file when it is constructed; each unfit file must give exactly
        // one error and no certificate.
        Manager m(options(dir, &errors));
        EXPECT_EQ(m.choose("www.acme.test", false), nullptr);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], "acme: " + probe.cache_file("www.acme.test") +
                                 " holds no certificate and key for www.acme.test; a new one is obtained");
    }
}

TEST(Manager, HandshakesGetTheCertificateOfTheirNameOnly) {
    pebble_test::TempDir dir;
    std::vector<std::string> errors;
    {
        // The probe lives only long enough to supply the path; certificate_pem writes both key and
        // certificate into the file.
        Manager probe(options(dir, &errors));
        write_private_file(probe.cache_file("www.acme.test"),
                           certificate_pem(tls_alpn_certificate("www.acme.test", "x")));
    }
    Manager m(options(dir, &errors));
    EXPECT_TRUE(errors.empty());
    // The second argument tells whether the handshake asked for acme-tls/1; false means an
    // ordinary handshake.
    ASSERT_NE(m.choose("www.acme.test", false), nullptr);
    EXPECT_TRUE(names_host(m.choose("www.acme.test", false)->leaf.get(), "www.acme.test"));
    EXPECT_EQ(m.choose("api.acme.test", false), nullptr);  // listed, not obtained yet
    EXPECT_EQ(m.choose("evil.test", false), nullptr);
    // An empty name, as from a hello without server_name, gets nothing.
    EXPECT_EQ(m.choose("", false), nullptr);
    // No validation is under way: a challenge handshake gets nothing, not the real one.
    EXPECT_EQ(m.choose("www.acme.test", true), nullptr);
    // No token is pending, so no path gets an answer.
    EXPECT_EQ(m.http01_answer("anything"), std::nullopt);
}

TEST(Manager, MadeCacheDirectoryIsOwnerOnly) {
    pebble_test::TempDir dir;
    std::vector<std::string> errors;
    ManagerOptions o = options(dir, &errors);
    // Neither level exists yet, so both must be created, and the cache directory itself must be
    // owner-only.
    o.cache_dir = dir.file("a/b");
    Manager m(std::move(o));
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("a/b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace rookery::acme
