#pragma once
#include <sys/types.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "rookery/http/shutdown.hpp"

namespace rookery::graceful {

// How long a draining process gives the requests in progress, and a kept connection
// that is idle when the drain starts for its next request.
constexpr std::chrono::seconds drain_limit{10};
constexpr std::chrono::seconds idle_grace{1};

struct Options {
    // The command line the process was started with, its first word included; a
    // restart starts the new copy with it.
    std::vector<std::string> command_line;
    // "-graceful": the listening sockets come from the process that started this one,
    // as descriptors from 3 on, in the order of socket_order.
    bool inherited = false;
    // "-socketorder": the listen addresses of those descriptors, comma-separated.
    std::string socket_order;
};

// The command line of the new copy that a restart starts: the old one's first word,
// "-graceful", "-socketorder=" and order, then the old words without the graceful
// flags among the flags they began with.
std::vector<std::string> restart_command_line(const std::vector<std::string>& old,
                                              const std::string& order);

// The graceful restart of one process, made when its first graceful server is made.
//
// SIGHUP starts a new copy of the program (the same executable, the same command line
// with "-graceful" and "-socketorder") that inherits every listening socket. Once
// all of its servers serve, the new copy sends SIGTERM to this one. SIGTERM and SIGINT
// drain every graceful server: no more accepting, the requests in progress finished
// within drain_limit; the last server to end lets the process end. A new copy that
// ends before it serves is reported, and this process goes on serving.
//
// Signals are taken on a thread of its own; the other members may be called from any
// thread.
class Restarter {
  public:
    explicit Restarter(Options options);
    ~Restarter();
    Restarter(const Restarter&) = delete;
    Restarter& operator=(const Restarter&) = delete;

    // The listening socket for the server on address (network "tcp" or "tcp4"):
    // inherited, or opened now. Its descriptor stays the restarter's, which hands it to
    // the next copy. Returns the failure's text, or nothing.
    std::optional<std::string> listener(const std::string& address, std::string_view network,
                                        int& fd);

    // A server on a listener of this restarter is about to serve; returns the drain it
    // must honour, valid while the restarter lives.
    http::Shutdown* serving();

    // That server accepts connections now.
    void listening();

    // A server has drained; reports whether it was the last one serving, after which
    // the process may end.
    bool drained();

  private:
    struct Listening {
        std::string address;
        int fd = -1;
    };
    void wait_for_signal();
    void on_signal(int number);
    void restart();
    void drain_all();
    void reap();

    Options options_;
    std::string executable_;  // by its path, so that a program replaced there is the one started
    std::vector<std::string> order_;
    std::mutex mutex_;
    std::vector<Listening> listeners_;
    std::vector<std::unique_ptr<http::Shutdown>> shutdowns_;
    std::size_t serving_ = 0;
    std::size_t listening_ = 0;
    bool told_parent_ = false;
    bool draining_ = false;
    pid_t child_ = 0;

    boost::asio::io_context signals_ioc_;
    boost::asio::signal_set signals_;
    std::thread signal_thread_;
};

}  // namespace rookery::graceful
