#pragma once
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rookery/context/context_pool.hpp"
#include "rookery/controller/controller.hpp"
#include "rookery/router/route_entry.hpp"
#include "rookery/router/route_tree.hpp"
#include "rookery/router/served_methods.hpp"

namespace rookery::router {

// The application's routes: one route tree per HTTP method, filled during start-up
// and only read afterwards, so lookups from many tasks need no lock. It also owns
// the pool of request contexts.
class RouteTable {
public:
    // case_sensitive is the setting "RouterCaseSensitive" as it stands at start-up.
    explicit RouteTable(bool case_sensitive = true) : case_sensitive_(case_sensitive) {}

    // Registers pattern with prototype, whose copies serve its requests. Without a
    // mapping the route is entered for every served method; with one, for the
    // methods it names. Throws MappingError with the text start-up prints.
    void add(std::string_view pattern, std::unique_ptr<controller::Controller> prototype,
             std::optional<std::string_view> mapping = std::nullopt);

    // The route matching path in method's tree, or null. Sets ":ext" on a suffix match.
    const RouteEntry* match(std::string_view method, std::string_view path,
                            context::RouteParams& params) const;

    // Every registration in order, and the methods whose trees it was entered in.
    struct Registration {
        const RouteEntry* entry;
        std::vector<std::string> methods;
    };
    const std::vector<Registration>& registrations() const { return registrations_; }

    bool case_sensitive() const { return case_sensitive_; }
    context::ContextPool& pool() { return pool_; }

private:
    bool case_sensitive_;
    std::vector<std::unique_ptr<RouteEntry>> entries_;
    std::vector<Registration> registrations_;
    // One tree per served method, by its position in served_methods; made when the
    // first route is entered for that method.
    std::array<std::unique_ptr<RouteTree>, served_methods.size()> trees_;
    context::ContextPool pool_;
};

}  // namespace rookery::router
