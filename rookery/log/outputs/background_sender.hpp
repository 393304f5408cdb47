#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace rookery::log::outputs {

// Takes the lines of a network output off the threads that log them: a
// bounded queue and one thread that hands each line to the output's send
// function, so that a slow or gone peer costs a request thread nothing but
// the copy of its line. Each failed send writes one line to standard error in
// the logger's form ("unable to WriteMsg to adapter:<kind>,error:<reason>");
// a line that finds the queue full is dropped and push() says so, which the
// logger reports the same way.
//
// At the process's normal exit the lines still queued get up to exit_grace in
// all to leave, so that a last line before the end (a server that cannot
// listen) still reaches its peer; whatever is left then is dropped.
//
// Thread-safety: push() from any thread; start(), flush() and stop() from one.
class BackgroundSender {
  public:
    // Sends one line; returns the error text, or nothing.
    using Send = std::function<std::optional<std::string>(const std::string& line)>;

    BackgroundSender(std::string kind, std::size_t capacity);
    ~BackgroundSender();
    BackgroundSender(const BackgroundSender&) = delete;
    BackgroundSender& operator=(const BackgroundSender&) = delete;

    void start(Send send);
    std::optional<std::string> push(std::string line);
    // Waits until every queued line has been sent or has failed.
    void flush();
    // The same, but no later than deadline; reports whether the queue emptied.
    bool flush_until(std::chrono::steady_clock::time_point deadline);

    static constexpr std::chrono::seconds exit_grace{5};
    // Sends what is queued for up to exit_grace, drops the rest and ends the thread.
    void stop();

  private:
    void run();

    std::string kind_;
    std::size_t capacity_;
    Send send_;
    std::mutex lock_;
    std::condition_variable work_;
    std::condition_variable idle_;
    std::deque<std::string> queue_;
    bool sending_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace rookery::log::outputs
