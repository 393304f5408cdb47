#pragma once
#include <filesystem>
#include <string>

namespace test_pki {

// Certificates and keys for the TLS tests, made with the openssl command in a
// directory of their own (removed with the object). All keys are EC P-256.
//   ca.pem            the root that clients and the server trust
//   inter.pem         an intermediate under ca.pem, which signs the server certificate
//   server.pem        the server certificate (localhost, 127.0.0.1) alone; server.key
//   server_chain.pem  server.pem followed by inter.pem, as a server must send it
//   client.pem        a client certificate under ca.pem; client.key
//   other_ca.pem      another root; other_client.pem/.key a client certificate under it
//   expired.pem       a server certificate under ca.pem that expired in 2020; expired.key,
//                     also used as an expired client certificate (it allows both uses)
//   stray.key         a key that belongs to no certificate here
// Throws std::runtime_error naming the openssl step that failed.
class Pki {
  public:
    Pki();
    ~Pki();
    Pki(const Pki&) = delete;
    Pki& operator=(const Pki&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    // The full path of one of the files above.
    std::string file(const std::string& name) const { return (dir_ / name).string(); }

  private:
    void openssl(const std::string& arguments) const;
    std::filesystem::path dir_;
};

}  // namespace test_pki
