#pragma once
#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "rookery/acme/account_key.hpp"
#include "rookery/acme/transport.hpp"
#include "rookery/tls/certificate.hpp"

namespace rookery::acme {

// The challenge types this client answers, as RFC 8555 and RFC 8737 name them.
inline constexpr std::string_view tls_alpn_01 = "tls-alpn-01";
inline constexpr std::string_view http_01 = "http-01";

// Where the answers to challenges are put up while the ACME server validates them: the
// HTTPS listener for tls-alpn-01, the HTTP listener for http-01. Called on the client's
// thread; withdraw follows every present, also when validation fails.
class ChallengeResponder {
  public:
    virtual ~ChallengeResponder() = default;
    virtual void present(std::string_view type, std::string_view host, std::string_view token,
                         std::string_view key_authorization) = 0;
    virtual void withdraw(std::string_view type, std::string_view host,
                          std::string_view token) = 0;
};

struct ClientOptions {
    std::string directory_url;
    std::string email;  // the account's contact; empty: none
    TransportOptions transport;
    // How long an authorization or an order may stay pending before the attempt fails.
    std::chrono::seconds validation_timeout{90};
    // Waits between polls; returns false when the client is to give up at once (the
    // owner is stopping). The default sleeps.
    std::function<bool(std::chrono::milliseconds)> wait;
};

// An RFC 8555 client for one ACME server and one account. The account is registered
// (its terms of service accepted) on first use and found again by its key afterwards.
// One thread at a time.
class Client {
  public:
    Client(ClientOptions options, Key account_key);

    // Orders a certificate for host, answers its authorization with a challenge of the
    // given type through responder, finalizes the order with a CSR for a fresh P-256
    // key, and returns the key with the issued chain. Throws AcmeError naming the step
    // and, when the server sent one, its problem type and detail.
    tls::Certificate obtain(std::string_view host, std::string_view challenge_type,
                            ChallengeResponder& responder);

  private:
    struct Directory {
        std::string new_nonce, new_account, new_order;
    };
    void ensure_account();
    Reply signed_post(const std::string& url, std::string_view payload,
                      std::string_view accept = "application/json");
    std::string authorize(const std::string& authz_url, std::string_view host,
                          std::string_view type, ChallengeResponder& responder);
    // Fetches url until its status is none of pending (or the validation time-out
    // passes); returns the last body.
    std::string poll(const std::string& url, std::string_view what,
                     std::initializer_list<std::string_view> pending);
    void pause(const Reply& reply);

    ClientOptions options_;
    Key account_key_;
    Transport transport_;
    Directory directory_;
    std::string kid_;    // the account URL, once known
    std::string nonce_;  // the last Replay-Nonce not yet used
};

}  // namespace rookery::acme
