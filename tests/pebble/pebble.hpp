#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "test_pki.hpp"

namespace pebble_test {

// A directory under /tmp for one test, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// A port on 127.0.0.1 that was free a moment ago.
unsigned short free_port();

// Runs a shell command line; returns its standard output (throws when it fails).
std::string shell(const std::string& command);

struct PebbleOptions {
    unsigned short http_port = 0;  // where pebble validates http-01 (0: a free, closed port)
    unsigned short tls_port = 0;   // where pebble validates tls-alpn-01 (0: the same)
    unsigned validity_seconds = 0; // lifetime of issued certificates (0: pebble's default)
    unsigned nonce_reject_percent = 20;  // every order then meets refused nonces
};

// Debian's pebble ACME test server on loopback, with a certificate of test_pki for its HTTPS and
// pebble-challtestsrv as its DNS server, which answers every A query with 127.0.0.1: any
// host name a test orders is validated against the ports of the options. Stopped (by
// its process id) when the object goes.
class Pebble {
  public:
    explicit Pebble(PebbleOptions options);
    ~Pebble();
    Pebble(const Pebble&) = delete;
    Pebble& operator=(const Pebble&) = delete;

    std::string directory_url() const;
    // The PEM file of the CA behind pebble's own HTTPS (for the client's trust); Debian
    // ships no certificate for it, so the test's own authority makes one.
    std::string https_ca_file() const { return pki_.file("ca.pem"); }
    // The root that pebble issues under, fetched from its management interface.
    std::string issuing_root_pem() const;
    // What pebble logged so far.
    std::string log() const;

  private:
    TempDir dir_;
    test_pki::Pki pki_;
    unsigned short acme_port_ = 0, management_port_ = 0;
    std::vector<pid_t> pids_;
};

}  // namespace pebble_test
