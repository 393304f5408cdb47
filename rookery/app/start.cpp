#include <unistd.h>

#include <memory>

#include "rookery/app/app.hpp"
#include "rookery/app/flags.hpp"
#include "rookery/app/start_marker.hpp"
#include "rookery/config/load_configuration.hpp"
#include "rookery/config/settings.hpp"
#include "rookery/errors/failure.hpp"
#include "rookery/log/logger.hpp"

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

}  // namespace

App& application() { return *the_app; }

void start_framework(int argc, const char* const* argv) {
    framework_marker.run_once([&] {
        register_graceful_flags();
        log::start_logging();

        // The fixed tables. The abort marker is made now so that its identity is
        // settled before any request can throw it.
        (void)errors::abort_marker();

        the_app = std::make_unique<App>();
        the_app->started_at = std::chrono::system_clock::now();
        the_app->pid = static_cast<long>(::getpid());

        config::start_settings(argc > 0 ? argv[0] : "");
        config::load_configuration();
    });
}

}  // namespace rookery::app
