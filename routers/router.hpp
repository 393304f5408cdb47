#pragma once
#include "rookery/router/route_table.hpp"

namespace corvane::routers {

// Registers the application's three routes in routes, in this order: "/", "/hello",
// and "/getuser" for GET and POST only.
void install(rookery::router::RouteTable& routes);

// The routers module's start-up: controllers and the framework first, then the
// routes. Once per process.
void start(int argc, const char* const* argv);

}  // namespace corvane::routers
