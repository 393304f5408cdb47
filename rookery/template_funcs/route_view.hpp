#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace rookery::template_funcs {

// What "urlfor" needs to know of one registered route. The route table's owner builds
// these; template_funcs stays below the router in the layering and so cannot read the
// route table itself.
struct RouteView {
    std::string pattern;          // as registered: "/", "/hello", "/getuser"
    std::string controller_type;  // the page controller's type name: "MainController"
    // Upper-case HTTP method or "*" to handler name; empty without a method mapping.
    std::map<std::string, std::string> method_map;
    // The HTTP methods whose route trees hold the route: all sixteen served methods
    // without a mapping, else the mapping's methods (all sixteen for "*").
    std::vector<std::string> methods_entered;
};

// Returns the routes registered so far. Called by every "urlfor" call, possibly from many
// threads at once, so it must be safe to call concurrently once start-up is over. The
// function table is built before the routes are registered: the source is read late.
using RouteViewSource = std::function<std::vector<RouteView>()>;

}  // namespace rookery::template_funcs
