#pragma once
#include <atomic>
#include <string>
#include <thread>

#include "rookery/acme/manager.hpp"

namespace rookery::acme::testing {

// The two places an ACME server validates, cut down to what validation needs, each on
// 127.0.0.1 and a port of its own, answered from a Manager as the program's listeners do.

// TLS: takes the SNI and whether "acme-tls/1" is offered from the client hello and asks
// manager.choose(); no certificate means the handshake is refused.
class TlsResponder {
  public:
    // Listens at once, so that the port can go into the ACME server's settings; answers
    // from manager once started.
    TlsResponder();
    void start(Manager& manager);
    ~TlsResponder();
    unsigned short port() const { return port_; }

  private:
    void serve();
    Manager* manager_ = nullptr;
    int listen_fd_ = -1;
    unsigned short port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// HTTP: answers GET /.well-known/acme-challenge/<token> with manager.http01_answer().
class HttpResponder {
  public:
    // Listens at once, so that the port can go into the ACME server's settings; answers
    // from manager once started.
    HttpResponder();
    void start(Manager& manager);
    ~HttpResponder();
    unsigned short port() const { return port_; }

  private:
    void serve();
    Manager* manager_ = nullptr;
    int listen_fd_ = -1;
    unsigned short port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace rookery::acme::testing
