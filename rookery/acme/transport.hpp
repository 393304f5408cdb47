#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace rookery::acme {

// One HTTP answer of the ACME server, with the header fields the protocol reads.
struct Reply {
    long status = 0;
    std::string body;
    std::string content_type;
    std::string location;
    std::string replay_nonce;
    std::string retry_after;
};

struct TransportOptions {
    // PEM certificates trusted for the server's HTTPS besides the system store; empty:
    // the system store alone.
    std::string trust_ca_file;
    // Bounds every request as a whole, connection and TLS handshake included.
    std::chrono::seconds timeout{30};
};

// HTTPS to the ACME server over libcurl. Only https URLs are fetched (a server that
// names a file: or http: URL gets nothing), redirects are not followed, and an answer
// body past 1 MiB is cut off as a failure. One thread at a time; throws AcmeError
// naming the method and URL on any transport failure (an HTTP error status is not one).
class Transport {
  public:
    explicit Transport(TransportOptions options);
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    Reply get(const std::string& url);
    Reply head(const std::string& url);
    // A POST of a JWS body ("application/jose+json"); accept is the Accept field's value.
    Reply post(const std::string& url, std::string_view body,
               std::string_view accept = "application/json");

  private:
    Reply perform(const char* method, const std::string& url, std::string_view body,
                  std::string_view accept);
    TransportOptions options_;
    void* curl_;
};

}  // namespace rookery::acme
