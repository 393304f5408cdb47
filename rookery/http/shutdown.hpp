#pragma once
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace rookery::http {

// Asks a running server to stop accepting, finish the requests in progress and return.
// Shared between the server and whoever decides (a signal, a restart); any thread.
class Shutdown {
  public:
    using Duration = std::chrono::steady_clock::duration;

    // Starts the drain: the server closes its listening sockets at once, answers each
    // request still in progress with "Connection: close", closes a connection that
    // stays idle for idle_grace, and returns once no connection is left or after
    // limit, cutting what remains. A second call changes nothing.
    void begin(Duration limit, Duration idle_grace);

  private:
    friend class ShutdownWatch;
    std::mutex mutex_;
    std::optional<std::pair<Duration, Duration>> asked_;  // limit, idle grace
    std::function<void()> wake_;                          // the server's, while it runs
};

// The server's side of a Shutdown: calls wake (on the thread that calls begin, or
// here when begin came first) once the drain is asked for.
class ShutdownWatch {
  public:
    ShutdownWatch(Shutdown* shutdown, std::function<void()> wake);
    ~ShutdownWatch();
    ShutdownWatch(const ShutdownWatch&) = delete;
    ShutdownWatch& operator=(const ShutdownWatch&) = delete;

    // The limit and idle grace asked for; nothing until begin() was called.
    std::optional<std::pair<Shutdown::Duration, Shutdown::Duration>> asked() const;

  private:
    Shutdown* shutdown_;
};

}  // namespace rookery::http
