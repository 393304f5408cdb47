#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rookery/template_funcs/route_view.hpp"
#include "rookery/value/value.hpp"

namespace rookery::template_funcs {

// The program's root name and the directory of its page controllers: together with the
// type name they form a controller's qualified name, "corvane/controllers/MainController",
// of which an endpoint's controller part must be a tail.
inline constexpr std::string_view qualified_controller_prefix = "corvane/controllers/";

struct UrlForResult {
    std::string url;
    // Set when the call was malformed; the caller logs it as a warning.
    std::optional<std::string_view> warning;
};

// The path of the route that endpoint ("MainController.Get",
// "controllers.MainController.Get") names, with "?" and "key=value" pairs joined by "&"
// when pairs are given (default text forms, in the order given, not escaped). Empty url
// when no route qualifies, and also, with a warning, for an endpoint of fewer than two
// parts ("urlfor endpoint must like path.controller.method") or an odd number of pair
// values ("urlfor params must key-value pair"). Never throws for the values themselves.
UrlForResult url_for(std::string_view endpoint, std::span<const value::Value> pairs,
                     const std::vector<RouteView>& routes);

}  // namespace rookery::template_funcs
