#pragma once
#include "rookery/app/app.hpp"
#include "rookery/context/context.hpp"
#include "rookery/router/route_entry.hpp"

namespace rookery::app {

// Runs a matched route on a fresh copy of its controller prototype: "RouterPattern",
// the "_method" override, the handler choice, init, prepare, the handler, the
// automatic rendering when nothing was written, finish. Throws what the handler
// throws, and errors::Failure for a handler name the controller lacks.
void dispatch(context::Context& ctx, const router::RouteEntry& route, const App& app);

}  // namespace rookery::app
