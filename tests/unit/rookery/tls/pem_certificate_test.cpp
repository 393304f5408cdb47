/*
 * Tests load_certificate_files, which reads a PEM certificate file and a PEM key file into a
 * shared certificate holding the leaf, the key and any further certificates as its chain, and
 * throws CertificateError with the failing file named first. It also tests FixedCertificateSource,
 * which returns that same certificate for every server name but gives null when choose's second
 * argument is true. The test PKI files come from test_pki and are shared by all tests here.
 */
#include "rookery/tls/pem_certificate.hpp"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <fstream>

#include "test_pki.hpp"

namespace rookery::tls {

namespace {

// A function-local static, so the PKI is made once, on first use, and every test reads the same
// files.
const test_pki::Pki& pki() {
    static const test_pki::Pki made;
    return made;
}

std::string common_name(X509* cert) {
    // Zeroed so the result is empty text if the subject has no common name; longer names are cut
    // to fit the buffer.
    char buf[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, buf, sizeof buf);
    return buf;
}

// Returns the CertificateError message, or "<loaded>" when loading succeeds; any other exception
// type passes through and fails the test.
std::string failure(const std::string& cert, const std::string& key) {
    try {
        load_certificate_files(cert, key);
    } catch (const CertificateError& e) {
        return e.what();
    }
    return "<loaded>";
}

}  // namespace

TEST(PemCertificate, ChainIsKeptInTheOrderOfTheFile) {
    // The chain file holds the leaf and then the intermediate: the first certificate becomes leaf
    // and the rest fill chain in file order.
    auto cert = load_certificate_files(pki().file("server_chain.pem"), pki().file("server.key"));
    ASSERT_TRUE(cert->leaf && cert->key);
    EXPECT_EQ(common_name(cert->leaf.get()), "server");
    ASSERT_EQ(cert->chain.size(), 1u);
    EXPECT_EQ(common_name(cert->chain[0].get()), "inter");

    auto alone = load_certificate_files(pki().file("server.pem"), pki().file("server.key"));
    EXPECT_TRUE(alone->chain.empty());
}

TEST(PemCertificate, FailuresNameTheFileAndTheReason) {
    const std::string dir = pki().dir().string();
    {
        std::ofstream(dir + "/not_pem.txt") << "hello\n";
        std::ofstream(dir + "/broken.pem")
            << "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
    }
    struct Case {
        std::string cert, key, want;
    };
    const Case cases[] = {
        {dir + "/missing.pem", pki().file("server.key"),
         "open " + dir + "/missing.pem: no such file or directory"},
        {pki().file("server.pem"), dir + "/missing.key",
         "open " + dir + "/missing.key: no such file or directory"},
        {dir + "/not_pem.txt", pki().file("server.key"),
         dir + "/not_pem.txt: no PEM certificate in it"},
        {pki().file("server.pem"), dir + "/not_pem.txt",
         dir + "/not_pem.txt: no PEM private key in it"},
        {pki().file("server.pem"), pki().file("stray.key"),
         pki().file("stray.key") + ": private key does not match the certificate in " +
             pki().file("server.pem")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cert + " " + c.key);
        EXPECT_EQ(failure(c.cert, c.key), c.want);
    }
    // OpenSSL words the broken base64 itself; the file is named first.
    EXPECT_EQ(
        failure(dir + "/broken.pem", pki().file("server.key")).rfind(dir + "/broken.pem: ", 0), 0u);
}

TEST(PemCertificate, FixedSourceAnswersEveryNameButNoAcmeValidation) {
    auto cert = load_certificate_files(pki().file("server.pem"), pki().file("server.key"));
    FixedCertificateSource source(cert);
    // The comparisons are of shared pointers, so they check that the very same loaded object is
    // returned.
    EXPECT_EQ(source.choose("", false), cert);
    EXPECT_EQ(source.choose("other.example", false), cert);
    EXPECT_EQ(source.choose("localhost", true), nullptr);
}

}  // namespace rookery::tls
