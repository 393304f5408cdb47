#pragma once
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace rookery::app {

// A start hook: runs once on the main thread before any server starts; returns the
// failure text that ends start-up, or nothing.
using StartHook = std::function<std::optional<std::string>()>;

// Start hooks added before run() (the program adds none); run() appends its own six.
void add_start_hook(StartHook hook);

// A failing start hook; what() is its text. The process ends with status 2.
class StartHookError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The run operation: runs the start hooks, starts the servers the settings enable
// and waits for the first stop signal from a server task, then ends the process with
// status 0 (other server tasks may still be serving; they end with it). It returns
// in the FastCGI mode when serving ends, and when the settings start no server at all.
// addresses,
// when given with a non-empty first text "host:port", override the listen address.
// Throws StartHookError when a start hook fails.
void run(const std::vector<std::string>& addresses = {});

// The listen address of the settings: "HTTPAddr:HTTPPort", or "HTTPAddr" alone
// when the port is 0.
std::string listen_address();

}  // namespace rookery::app
