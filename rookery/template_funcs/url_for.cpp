/*
 * Resolves an endpoint to a route path: url_for checks the endpoint and the pairs, turns the
 * controller part into a slash path, and takes the first route whose qualified controller name
 * ends with that path and that serves the handler under one of its entered methods, then appends
 * the pairs as a query.
 */
#include "rookery/template_funcs/url_for.hpp"

#include <algorithm>
#include <array>

namespace rookery::template_funcs {
namespace {

// The route table's served method set: a handler named after one of them serves it.
constexpr std::array<std::string_view, 16> served_methods = {
    "GET",     "POST",  "PUT",  "DELETE", "PATCH",    "OPTIONS",   "HEAD", "TRACE",
    "CONNECT", "MKCOL", "COPY", "MOVE",   "PROPFIND", "PROPPATCH", "LOCK", "UNLOCK"};

// ASCII-only upper-casing; every other byte passes unchanged.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// An empty view when key is absent, so an absent entry never equals a served method name.
std::string_view mapped(const std::map<std::string, std::string>& map, const std::string& key) {
    auto const found = map.find(key);
    return found == map.end() ? std::string_view() : std::string_view(found->second);
}

bool serves(const RouteView& route, std::string_view tree_method, std::string_view handler) {
    auto const& map = route.method_map;
    std::string const handler_upper = upper(handler);
    bool const is_method_name = std::find(served_methods.begin(), served_methods.end(),
                                          handler_upper) != served_methods.end();
    // A handler named after a served method, in any letter case, serves when the route has no
    // mapping, when that method maps to its own upper-case name, or when "*" maps to exactly the
    // handler as written.
    if (is_method_name &&
        (map.empty() || mapped(map, handler_upper) == handler_upper || mapped(map, "*") == handler))
        return true;
    // Otherwise it serves through a mapping entry for "*" or for this tree's method whose handler
    // name matches exactly.
    for (auto const& [method, name] : map)
        if ((method == "*" || method == tree_method) && name == handler) return true;
    return false;
}

}  // namespace

UrlForResult url_for(std::string_view endpoint, std::span<const value::Value> pairs,
                     const std::vector<RouteView>& routes) {
    auto const last_dot = endpoint.rfind('.');
    if (last_dot == std::string_view::npos)
        return {"", "urlfor endpoint must like path.controller.method"};
    if (pairs.size() % 2 != 0) return {"", "urlfor params must key-value pair"};

    auto const handler = endpoint.substr(last_dot + 1);
    std::string controller_tail(endpoint.substr(0, last_dot));
    std::replace(controller_tail.begin(), controller_tail.end(), '.', '/');

    // Routes are tried in table order and the first match wins.
    for (auto const& route : routes) {
        std::string const qualified =
            std::string(qualified_controller_prefix) + route.controller_type;
        // A plain text tail test: both "MainController" and "controllers/MainController" match
        // "corvane/controllers/MainController".
        if (!qualified.ends_with(controller_tail)) continue;
        for (auto const& method : route.methods_entered) {
            if (!serves(route, method, handler)) continue;
            std::string url = route.pattern;
            for (std::size_t i = 0; i < pairs.size(); i += 2) {
                url += i == 0 ? '?' : '&';
                pairs[i].append_to(url);
                url += '=';
                pairs[i + 1].append_to(url);
            }
            return {url, std::nullopt};
        }
    }
    // No qualifying route gives an empty url without a warning.
    return {"", std::nullopt};
}

}  // namespace rookery::template_funcs
