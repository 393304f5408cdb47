#pragma once
#include <functional>
#include <optional>
#include <string>

#include "rookery/app/app.hpp"

namespace rookery::app {

// A health check for the administration page "/healthcheck": returns the fault's text,
// or nothing when healthy. Called on the administration server's thread.
using HealthCheckFn = std::function<std::optional<std::string>()>;

// Registers a health check before run() (the program registers none).
void add_health_check(std::string name, HealthCheckFn check);

// Start hook 5: when "EnableAdmin" is on, gives the road its statistics sink and starts
// the administration server on a background thread. Never fails: a server that cannot
// listen logs its critical line and the application goes on.
std::optional<std::string> start_admin_server(App& app);

}  // namespace rookery::app
