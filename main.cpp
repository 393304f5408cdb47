// corvane: a small web application on the rookery framework.
#include <iostream>

#include "rookery/app/app.hpp"
#include "rookery/app/run.hpp"
#include "rookery/app/start_marker.hpp"
#include "rookery/db/mysql/start.hpp"
#include "routers/router.hpp"

namespace {

rookery::app::StartMarker main_marker;

// The start-up of the main module: routes (with controllers and the framework under
// them), the MySQL driver's registration, the framework.
void start(int argc, const char* const* argv) {
    main_marker.run_once([&] {
        corvane::routers::start(argc, argv);
        rookery::db::mysql::start();
        rookery::app::start_framework(argc, argv);
    });
}

}  // namespace

int main(int argc, char** argv) {
    // A start-up failure ends the process with its text on standard error and status 2;
    // nothing has been written to standard output by then.
    try {
        start(argc, argv);
        rookery::app::run();
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 2;
    }
    return 0;
}
