#pragma once
#include <memory>
#include <string>

#include "rookery/controller/controller.hpp"
#include "rookery/router/method_mapping.hpp"

namespace rookery::router {

// One registration, shared by every route tree it is entered in.
struct RouteEntry {
    std::string pattern;     // as registered: dispatch stores this under "RouterPattern"
    MethodMap method_map;    // empty for a route registered without a mapping
    std::string controller_type;  // "MainController", handed to every instance
    std::unique_ptr<const controller::Controller> prototype;  // each request copies it
};

}  // namespace rookery::router
