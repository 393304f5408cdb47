#include "rookery/app/admin_server.hpp"

#include <thread>
#include <utility>
#include <vector>

#include "rookery/admin/listing.hpp"
#include "rookery/admin/pages.hpp"
#include "rookery/admin/server.hpp"
#include "rookery/admin/statistics.hpp"
#include "rookery/config/config_store.hpp"
#include "rookery/config/settings.hpp"

namespace rookery::app {
namespace {

std::vector<admin::HealthCheck>& health_checks() {
    static std::vector<admin::HealthCheck> checks;
    return checks;
}

// The road's statistics sink, kept by the administration server's statistics.
class AdminStatistics final : public StatisticsSink {
  public:
    admin::Statistics statistics;

    void add(std::string_view method, std::string_view path, std::string_view controller_type,
             std::chrono::nanoseconds elapsed) noexcept override {
        statistics.add(method, path, controller_type, elapsed);
    }
};

std::vector<admin::RouteRow> route_rows(const router::RouteTable& routes) {
    std::vector<admin::RouteRow> rows;
    for (const auto& reg : routes.registrations()) {
        admin::RouteRow r;
        r.pattern = reg.entry->pattern;
        r.methods = reg.methods;
        r.controller = reg.entry->controller_type;
        r.mapping.insert(reg.entry->method_map.begin(), reg.entry->method_map.end());
        rows.push_back(std::move(r));
    }
    return rows;
}

}  // namespace

void add_health_check(std::string name, HealthCheckFn check) {
    health_checks().push_back({std::move(name), std::move(check)});
}

std::optional<std::string> start_admin_server(App& app) {
    const config::Settings& s = config::settings();
    if (!s.Listen.EnableAdmin) return std::nullopt;

    // Both live as long as the process: the road and the server thread use them until
    // it ends, and neither is ever joined.
    auto* sink = new AdminStatistics;
    sink->statistics.start_draining(std::chrono::seconds(1));
    app.statistics = sink;

    admin::Inputs in;
    in.started_at = app.started_at;
    in.pid = app.pid;
    in.statistics = &sink->statistics;
    in.settings = admin::setting_rows(s, config::app_config().string("sessionConfig"));
    in.routes = route_rows(app.routes);
    in.static_dirs = s.WebConfig.StaticDir;
    in.health_checks = health_checks();
    auto* pages = new admin::Pages(std::move(in));

    // The scheduled tasks would start here, before the server listens; the framework
    // has no scheduler, so there are none.
    std::thread(admin::serve, admin::admin_address(s.Listen.AdminAddr, s.Listen.AdminPort),
                std::cref(*pages), app.pid, app.server.error_log)
        .detach();
    return std::nullopt;
}

}  // namespace rookery::app
