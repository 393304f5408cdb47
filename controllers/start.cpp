/*
 * Forwards the module's start-up to the framework's, wrapped in run_once on a file-level marker.
 */
#include "controllers/start.hpp"

#include "rookery/app/app.hpp"
#include "rookery/app/start_marker.hpp"

namespace corvane::controllers {
namespace {
rookery::app::StartMarker marker;
}

void start(int argc, const char* const* argv) {
    marker.run_once([&] { rookery::app::start_framework(argc, argv); });
}

}  // namespace corvane::controllers
