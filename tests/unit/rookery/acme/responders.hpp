#pragma once
#include <atomic>
#include <string>
#include <thread>

#include "rookery/acme/manager.hpp"

namespace rookery::acme::testing {

// The two places an ACME server validates, cut down to what validation needs, each on
// 127.0.0.1 and a port of its own, answered from a Manager as the program's listeners do.
// One connection at a time, each bounded by a 5-second read time-out.
class Responder {
  public:
    // Listens at once, so that the port can go into the ACME server's settings; answers
    // from manager once started.
    Responder();
    virtual ~Responder();
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    void start(Manager& manager);
    unsigned short port() const { return port_; }

  protected:
    // Stops the thread; each subclass calls it first in its destructor.
    void stop();
    // Answers one accepted connection; the caller closes it.
    virtual void answer(int fd, Manager& manager) = 0;
    // Called once on the responder's thread before the first connection.
    virtual void prepare(Manager&) {}
    // Called once on the responder's thread after the last connection.
    virtual void finish() {}

  private:
    void serve();
    Manager* manager_ = nullptr;
    int listen_fd_ = -1;
    unsigned short port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// TLS: takes the SNI and whether "acme-tls/1" is offered from the client hello and asks
// manager.choose(); no certificate means the handshake is refused.
class TlsResponder final : public Responder {
  public:
    ~TlsResponder() override;

  private:
    void prepare(Manager& manager) override;
    void answer(int fd, Manager& manager) override;
    void finish() override;
    void* ctx_ = nullptr;
};

// HTTP: answers GET /.well-known/acme-challenge/<token> with manager.http01_answer().
class HttpResponder final : public Responder {
  public:
    ~HttpResponder() override;

  private:
    void answer(int fd, Manager& manager) override;
};

}  // namespace rookery::acme::testing
