#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rookery/app/statistics_sink.hpp"
#include "rookery/context/context.hpp"
#include "rookery/controller/controller.hpp"

#include "rookery/errors/error_answers.hpp"
#include "rookery/http/server.hpp"
#include "rookery/render/auto_render.hpp"
#include "rookery/router/route_table.hpp"
#include "rookery/session/manager.hpp"
#include "rookery/session/provider_kinds.hpp"
#include "rookery/static/static_step.hpp"
#include "rookery/template/funcs.hpp"
#include "rookery/xsrf/xsrf.hpp"

namespace rookery::app {

// The application object: the parts the request road needs, made once by the
// framework's start-up and only read once the server runs.
struct App {
    router::RouteTable routes;
    errors::ErrorAnswers error_answers;
    http::ServerOptions server;  // the HTTP server record

    // The static-file step's options and cache.
    static_files::StaticFiles files;
    // The template store, the build options and the rendering of pages.
    render::Renderer views;
    // The framework's template functions, which every template set is parsed with.
    tmpl::FuncMap template_funcs;

    // The session storage kinds that "SessionProvider" may name, and the session
    // manager that the start hook builds when "SessionOn" is on (null otherwise).
    session::ProviderKinds session_kinds;
    std::unique_ptr<session::Manager> sessions;
    // The XSRF key and lifetime, set by the run operation when "EnableXSRF" is on.
    xsrf::Options xsrf;

    // When the process started and its number, for the administration pages.
    std::chrono::system_clock::time_point started_at;
    long pid = 0;
    // The statistics that the road feeds: set by the run operation when "EnableAdmin"
    // is on, null otherwise (the road then tests the pointer and nothing more).
    StatisticsSink* statistics = nullptr;
};

// The framework's start-up, once per process (later calls return at once): flags,
// logger, the fixed tables, the application object, the settings with the optional
// configuration file, the template functions. Throws on the failures that end
// start-up; the caller prints what() on standard error and exits with status 2.
void start_framework(int argc, const char* const* argv);

// The application object; valid once start_framework() has run.
App& application();

}  // namespace rookery::app
