#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rookery/context/context.hpp"
#include "rookery/controller/controller.hpp"

#include "rookery/errors/error_answers.hpp"
#include "rookery/http/server.hpp"
#include "rookery/router/route_table.hpp"

namespace rookery::app {

// The application object: the parts the request road needs, made once by the
// framework's start-up and only read once the server runs.
struct App {
    router::RouteTable routes;
    errors::ErrorAnswers error_answers;
    http::ServerOptions server;  // the HTTP server record

    // Response compression, set by its start hook when "EnableGzip" is on.
    struct Compression {
        std::int64_t min_length = 20;
        int level = 1;
        std::vector<std::string> methods = {"GET"};
    } compression;

    // The static-file step: answers the request from the static directories, or
    // writes nothing. Installed by the MIME start hook.
    std::function<void(context::Context&)> static_files;

    // The automatic rendering of a controller whose handler wrote nothing; returns the
    // error text to log, if any. Installed by the template start hook.
    std::function<std::optional<std::string>(controller::Controller&)> render;

    // When the process started and its number, for the administration pages.
    std::chrono::system_clock::time_point started_at;
    long pid = 0;
};

// The framework's start-up, once per process (later calls return at once): flags,
// logger, the fixed tables, the application object, the settings with the optional
// configuration file, the template functions. Throws on the failures that end
// start-up; the caller prints what() on standard error and exits with status 2.
void start_framework(int argc, const char* const* argv);

// The application object; valid once start_framework() has run.
App& application();

}  // namespace rookery::app
