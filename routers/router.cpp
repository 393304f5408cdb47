/*
 * Wires the application's controllers to URL paths and runs its start-up: start passes, through
 * marker.run_once, the controllers' start, then the framework's, then install into the
 * application's route table.
 */
#include "routers/router.hpp"

#include "controllers/default.hpp"
#include "controllers/getuser.hpp"
#include "controllers/helloworldgo.hpp"
#include "controllers/start.hpp"
#include "rookery/app/app.hpp"
#include "rookery/app/start_marker.hpp"

namespace corvane::routers {
namespace {
rookery::app::StartMarker marker;
}

void install(rookery::router::RouteTable& routes) {
    routes.add("/", std::make_unique<controllers::MainController>());
    routes.add("/hello", std::make_unique<controllers::HelloController>());
    // The mapping sends GET to Get and POST to Post.
    routes.add("/getuser", std::make_unique<controllers::GetUserController>(), "get:Get;post:Post");
}

void start(int argc, const char* const* argv) {
    marker.run_once([&] {
        controllers::start(argc, argv);
        rookery::app::start_framework(argc, argv);
        install(rookery::app::application().routes);
    });
}

}  // namespace corvane::routers
