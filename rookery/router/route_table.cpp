/*
 * Registers routes. add parses an optional mapping against the prototype, picks the methods to
 * enter and inserts one RouteEntry into each chosen method's tree. The table keeps the entry
 * alive, so the trees hold plain pointers. match picks the tree by the exact method name.
 */
#include "rookery/router/route_table.hpp"

#include "rookery/config/text.hpp"
#include "rookery/router/served_methods.hpp"

namespace rookery::router {
void RouteTable::add(std::string_view pattern, std::unique_ptr<controller::Controller> prototype,
                     std::optional<std::string_view> mapping) {
    auto entry = std::make_unique<RouteEntry>();
    entry->pattern = std::string(pattern);
    entry->controller_type = std::string(prototype->type_name());
    // The mapping is read before prototype is moved, and nothing is inserted before this step, so
    // a MappingError leaves every tree and list untouched.
    if (mapping) {
        const controller::Controller& proto = *prototype;
        entry->method_map = parse_method_mapping(*mapping, entry->controller_type,
                                                 [&](std::string_view h) { return proto.has_handler(h); });
    }
    entry->prototype = std::move(prototype);

    std::vector<std::string> methods;
    // A "*" anywhere in the mapping enters the route for all sixteen methods, as an empty map
    // does; otherwise the route is entered for the map's keys, in sorted order.
    if (entry->method_map.empty() || entry->method_map.count("*")) {
        methods.assign(served_methods.begin(), served_methods.end());
    } else {
        for (const auto& [method, handler] : entry->method_map) methods.push_back(method);
    }
    const std::string tree_pattern = case_sensitive_ ? entry->pattern : config::text::lower(entry->pattern);
    for (const std::string& method : methods) {
        // Mapped methods were checked against the served set when the mapping was read.
        std::unique_ptr<RouteTree>& tree = trees_[static_cast<std::size_t>(served_method_index(method))];
        if (!tree) tree = std::make_unique<RouteTree>();
        tree->insert(tree_pattern, entry.get());
    }
    registrations_.push_back({entry.get(), std::move(methods)});
    // Moving the unique_ptr leaves the RouteEntry where it is, so the pointers just stored stay
    // valid.
    entries_.push_back(std::move(entry));
}

const RouteEntry* RouteTable::match(std::string_view method, std::string_view path,
                                    context::RouteParams& params) const {
    int index = served_method_index(method);
    if (index < 0 || !trees_[static_cast<std::size_t>(index)]) return nullptr;
    return trees_[static_cast<std::size_t>(index)]->match(path, params);
}

}  // namespace rookery::router
