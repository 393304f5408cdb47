/*
 * Builds the test certificate hierarchy by running the openssl command-line tool in a fresh
 * temporary directory. The constructor writes the extension and `openssl ca` configuration files,
 * makes the two roots, then the intermediate, then the leaves signed by them, and finally joins
 * the server chain. Every step goes through openssl(), which runs in that directory, so each file
 * name passed is relative to it and the outputs of earlier steps are the inputs of later ones. The
 * order matters: a CA's .key and .pem must exist before any leaf it signs. The destructor removes
 * the whole directory.
 */
#include "test_pki.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace test_pki {

namespace {

// Creates or truncates the file; a failure to open it is not reported here, so it shows up only in
// a later openssl step that reads the file.
void write(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// These options are shared by every key: a new P-256 EC key, written without a passphrase (-nodes)
// so later signing steps can read it without a prompt.
constexpr const char* ec_key = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";

}  // namespace

Pki::Pki() {
    // The process id plus a random number keeps apart the directories of concurrent test processes
    // and of several Pki objects in one process.
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() /
           ("rookery-pki-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);

    // These files are passed to -extfile. Without basicConstraints CA:TRUE, the intermediate would
    // not verify as the issuer of server.pem.
    write(dir_ / "ca.ext", "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign\n");
    write(dir_ / "server.ext",
          "subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
    write(dir_ / "client.ext", "extendedKeyUsage=clientAuth\n");
    write(dir_ / "both.ext",
          "subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth,clientAuth\n");
    // `openssl ca` is the one way to set a start and end date in the past.
    write(dir_ / "ca.cnf",
          "[ca]\ndefault_ca=d\n[d]\ndatabase=index.txt\nnew_certs_dir=.\nserial=serial\n"
          "default_md=sha256\npolicy=p\nunique_subject=no\ncopy_extensions=none\n"
          "[p]\ncommonName=supplied\n");
    // `openssl ca` signs only with an existing, empty database and a hex serial file; 1000 is the
    // first serial it assigns.
    write(dir_ / "index.txt", "");
    write(dir_ / "serial", "1000\n");

    // Each root is self-signed with -x509 and marked as a CA through -addext, so it needs no
    // separate signing step.
    for (const char* root : {"ca", "other_ca"})
        openssl(std::string("req -x509 ") + ec_key + " -keyout " + root + ".key -out " + root +
                ".pem -days 30 -subj /CN=" + root + " -addext basicConstraints=critical,CA:TRUE");
    openssl(std::string("req ") + ec_key + " -keyout inter.key -out inter.csr -subj /CN=inter");
    // -CAcreateserial makes the CA's .srl file on first use; later signings under the same CA
    // reuse it and advance it.
    openssl(
        "x509 -req -in inter.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 "
        "-extfile ca.ext -out inter.pem");

    // Makes name.key and a CSR, then signs the CSR with the given CA's key and certificate, so
    // that CA must already have both its .key and .pem.
    auto leaf = [&](const std::string& name, const std::string& ca, const std::string& ext) {
        openssl(std::string("req ") + ec_key + " -keyout " + name + ".key -out " + name +
                ".csr -subj /CN=" + name);
        openssl("x509 -req -in " + name + ".csr -CA " + ca + ".pem -CAkey " + ca +
                ".key -CAcreateserial -days 30 -extfile " + ext + " -out " + name + ".pem");
    };
    // The server is signed by inter, not ca, so a client that trusts only ca.pem also needs
    // inter.pem sent to it.
    leaf("server", "inter", "server.ext");
    leaf("client", "ca", "client.ext");
    leaf("other_client", "other_ca", "client.ext");
    // The subject is localhost, and both.ext gives it the same names as server.pem, so only its
    // dates set it apart.
    openssl(std::string("req ") + ec_key +
            " -keyout expired.key -out expired.csr -subj /CN=localhost");
    // A start and end date both in the past make the certificate expired from the moment it is
    // made; -batch skips the confirmation prompts.
    openssl(
        "ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr -out expired.pem "
        "-startdate 20200101000000Z -enddate 20200201000000Z -extfile both.ext -notext");
    // Only the key is used; the CSR is a by-product of making the key with req.
    openssl(std::string("req ") + ec_key + " -keyout stray.key -out stray.csr -subj /CN=stray");

    // The leaf comes first, then its issuer, which is the order a TLS server sends its chain in.
    std::ifstream server(dir_ / "server.pem"), inter(dir_ / "inter.pem");
    std::ofstream chain(dir_ / "server_chain.pem");
    chain << server.rdbuf() << inter.rdbuf();
}

Pki::~Pki() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);  // a left-over temporary directory harms no one
}

void Pki::openssl(const std::string& arguments) const {
    // Single quotes protect spaces in the temporary path. The arguments themselves are not quoted,
    // so they must be plain words. The output of every step is appended to openssl.log in the same
    // directory.
    const std::string command =
        "cd '" + dir_.string() + "' && openssl " + arguments + " >>openssl.log 2>&1";
    // Any nonzero status throws, naming the arguments and the log to read.
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("openssl " + arguments + ": failed (see " +
                                 (dir_ / "openssl.log").string() + ")");
}

}  // namespace test_pki
