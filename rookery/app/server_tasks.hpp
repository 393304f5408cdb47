#pragma once
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "rookery/app/app.hpp"
#include "rookery/http/server.hpp"
#include "rookery/log/message.hpp"

// What the run operation's server tasks share, whichever servers the platform offers.
namespace rookery::app {

// The stop queue: room for one value; the first failing server task fills it.
class StopQueue {
  public:
    void put(bool value) {
        std::unique_lock lock(mutex_);
        // A second sender waits for room like a full channel would; the process ends
        // before it gets any.
        room_.wait(lock, [&] { return !value_.has_value(); });
        value_ = value;
        ready_.notify_one();
    }
    bool take() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return value_.has_value(); });
        bool v = *value_;
        value_.reset();
        room_.notify_one();
        return v;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::optional<bool> value_;
};

// The end of a server task whose listening or serving failed: the critical line (its
// prefix names the caller's place), the pause, the stop signal.
void end_failed_task(log::Format prefix, const std::string& failure, StopQueue& stop);

// The plain HTTP task: the start line "http server Running on http://<address>", then
// listening and serving with handler until that fails (end_failed_task). Runs on a
// thread of its own. Defined in run.cpp, the file that the start line's marker names.
void http_task(std::string address, App& app, StopQueue& stop, http::Handler handler);

// Reports the first setting that this build of rookery cannot honour, as the text that
// ends start-up ("EnableHTTPS: ..."), or nothing.
std::optional<std::string> unavailable_feature(const config::Settings& settings);

// Starts the servers the settings switch on (or serves FastCGI itself) and waits for the
// first stop signal, then ends the process with status 0. Returns when the settings
// start no server at all, and in the FastCGI mode when serving ends. The platform's own
// file (server_tasks_posix.cpp, server_tasks_windows.cpp) holds it.
void run_servers(App& app);

}  // namespace rookery::app
