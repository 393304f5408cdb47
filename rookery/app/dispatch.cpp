/*
 * Runs one matched route for a request. The handler name comes from the request method (with the
 * form "_method" override) looked up in the route's method map. A fresh clone of the route's
 * controller prototype then goes through Prepare, the XSRF steps, URLMapping, the handler, the
 * automatic rendering and Finish, in that order.
 */
#include "rookery/app/dispatch.hpp"

#include <array>

#include "rookery/config/settings.hpp"
#include "rookery/errors/failure.hpp"
#include "rookery/log/logger.hpp"

namespace rookery::app {
namespace {

using controller::Controller;

// Pairs a handler name with a pointer to the Controller member function it calls.
struct MethodHandler {
    std::string_view name;
    void (Controller::*run)();
};

// The eight handler names that reach the controller's HTTP-method handlers.
constexpr std::array<MethodHandler, 8> method_handlers = {{
    {"GET", &Controller::Get},
    {"POST", &Controller::Post},
    {"DELETE", &Controller::Delete},
    {"PUT", &Controller::Put},
    {"HEAD", &Controller::Head},
    {"PATCH", &Controller::Patch},
    {"OPTIONS", &Controller::Options},
    {"TRACE", &Controller::Trace},
}};

// Only POST can be overridden, and only to PUT or DELETE: a POST with "_method=PATCH" stays POST.
std::string_view effective_method(context::Context& ctx) {
    std::string_view method = ctx.request().method;
    if (method == "POST") {
        // HTML forms can only send GET and POST; "_method" lets them ask for more.
        std::string_view asked = ctx.param("_method");
        if (asked == "PUT" || asked == "DELETE") return asked;
    }
    return method;
}

// The eight fixed names call their member directly. Any other name, such as one taken from the
// method map, goes to the controller's own run_handler, and a false result from it becomes a
// Failure.
void run_handler(Controller& c, std::string_view name) {
    for (const MethodHandler& h : method_handlers)
        if (h.name == name) return (c.*h.run)();
    if (!c.run_handler(name))
        throw errors::Failure("'" + std::string(name) + "' method doesn't exist in the controller " +
                              std::string(c.type_name()));
}

}  // namespace

void dispatch(context::Context& ctx, const router::RouteEntry& route, const App& app) {
    ctx.data().set("RouterPattern", route.pattern);

    const std::string method(effective_method(ctx));
    std::string handler_name;
    // Lookup order is the exact method, then "*", then the method itself: with map {"*": "Any"},
    // GET runs "Any"; with an empty map, PUT runs "PUT", which reaches Put.
    if (auto it = route.method_map.find(method); it != route.method_map.end())
        handler_name = it->second;
    else if (auto star = route.method_map.find("*"); star != route.method_map.end())
        handler_name = star->second;
    else
        handler_name = method;

    std::unique_ptr<Controller> c = route.prototype->clone();
    c->init(ctx, route.controller_type, handler_name);

    const config::Settings& settings = config::settings();
    c->Prepare();
    if (settings.WebConfig.EnableXSRF) {
        c->set_xsrf(app.xsrf);
        c->XSRFToken();
        c->CheckXSRF();
    }
    c->URLMapping();

    // When Prepare, the XSRF check or URLMapping has already started the response, the handler and
    // the automatic rendering are skipped, but Finish still runs.
    if (!ctx.writer().started()) {
        run_handler(*c, handler_name);
        // Renders only when the handler wrote nothing and set no output status; a rendering
        // failure is logged and does not throw.
        if (!ctx.writer().started() && ctx.output_status == 0 && settings.WebConfig.AutoRender) {
            if (auto error = render::auto_render(*c, app.views)) log::error(*error);
        }
    }
    // Not reached when the handler throws, because the exception leaves dispatch first.
    c->Finish();
}

}  // namespace rookery::app
