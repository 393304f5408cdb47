#include <unistd.h>

#include <memory>

#include "rookery/app/app.hpp"
#include "rookery/app/flags.hpp"
#include "rookery/app/start_marker.hpp"
#include "rookery/config/config_store.hpp"
#include "rookery/config/load_configuration.hpp"
#include "rookery/config/settings.hpp"
#include "rookery/errors/failure.hpp"
#include "rookery/log/logger.hpp"
#include "rookery/log/outputs/register.hpp"
#include "rookery/static/mime_table.hpp"
#include "rookery/template_funcs/function_table.hpp"

namespace rookery::app {
namespace {

StartMarker framework_marker;
std::unique_ptr<App> the_app;

void register_graceful_flags() {
    Flags& flags = command_line_flags();
    flags.add({"graceful", true, "false", "listen on open fd (after forking)"});
    flags.add({"socketorder", false, "",
               "previous initialization order - used when more than one listener was started"});
}

// What "urlfor" needs to know of the registered routes.
std::vector<template_funcs::RouteView> route_views(const router::RouteTable& routes) {
    std::vector<template_funcs::RouteView> views;
    for (const auto& reg : routes.registrations()) {
        template_funcs::RouteView v;
        v.pattern = reg.entry->pattern;
        v.controller_type = reg.entry->controller_type;
        v.method_map.insert(reg.entry->method_map.begin(), reg.entry->method_map.end());
        v.methods_entered = reg.methods;
        views.push_back(std::move(v));
    }
    return views;
}

}  // namespace

App& application() { return *the_app; }

void start_framework(int argc, const char* const* argv) {
    framework_marker.run_once([&] {
        register_graceful_flags();
        keep_command_line(argc, argv);
        log::start_logging();
        log::outputs::register_output_kinds();

        // The fixed tables. The abort marker is made now so that its identity is
        // settled before any request can throw it; the MIME table is built here and
        // handed to the registry by the run operation.
        (void)errors::abort_marker();
        (void)static_files::mime_table();

        the_app = std::make_unique<App>();
        the_app->started_at = std::chrono::system_clock::now();
        the_app->pid = static_cast<long>(::getpid());
        session::register_builtin_kinds(the_app->session_kinds);

        config::start_settings(argc > 0 ? argv[0] : "");
        config::load_configuration();

        // The functions read the route table and the configuration at each call, so the
        // table can be made before the routes are registered.
        App& app = *the_app;
        app.template_funcs = template_funcs::function_table(
            config::app_config(), [&app] { return route_views(app.routes); });
    });
}

}  // namespace rookery::app
