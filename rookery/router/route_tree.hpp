#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rookery/context/route_params.hpp"
#include "rookery/router/route_entry.hpp"

namespace rookery::router {

// The routes of one HTTP method, as a tree of fixed path segments. Built during
// start-up, only read afterwards: concurrent lookups need no lock.
class RouteTree {
public:
    // Enters entry under pattern (already lower-cased when routing ignores case).
    void insert(std::string_view pattern, const RouteEntry* entry);

    // Returns the entry whose pattern matches path, or null. Repeated "/" are
    // skipped and a trailing "/" still matches; a last segment "name.json", ".xml" or
    // ".html" matches the route of "name" and sets the route parameter ":ext".
    const RouteEntry* match(std::string_view path, context::RouteParams& params) const;

private:
    struct Node {
        std::string segment;
        std::vector<std::unique_ptr<Node>> children;  // in order of creation
        std::vector<const RouteEntry*> leaves;        // in order of entry
    };
    static const RouteEntry* match_at(const Node& node, std::string_view rest,
                                      context::RouteParams& params);
    Node root_;
};

}  // namespace rookery::router
