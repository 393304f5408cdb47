#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rookery/admin/listing.hpp"
#include "rookery/admin/statistics.hpp"
#include "rookery/template/set.hpp"

namespace rookery::admin {

// A health check: its name, and a test that returns the fault's text or nothing.
struct HealthCheck {
    std::string name;
    std::function<std::optional<std::string>()> check;
};

// What the pages show. Everything but the statistics and the process figures is
// settled once the run operation starts the server.
struct Inputs {
    std::chrono::system_clock::time_point started_at;
    long pid = 0;
    Statistics* statistics = nullptr;  // not owned; must outlive the pages
    StatisticsLimits limits;           // the statistics' own, for the page's note
    std::vector<SettingRow> settings;
    std::vector<RouteRow> routes;
    std::map<std::string, std::string> static_dirs;  // URL prefix to directory
    std::vector<HealthCheck> health_checks;
};

// One answer of the administration server.
struct Answer {
    int status = 200;
    std::string content_type;
    std::string body;
};

enum class Format { html, json };

// The administration pages: "/" (start time, uptime, process number, links),
// "/qps" (the request statistics), "/prof" (the process's figures), "/healthcheck"
// (the health checks; status 500 when one fails), "/task" (the scheduled tasks: the
// framework has no scheduler, so none) and "/listconf" (settings, routes, static
// mapping). HTML is rendered through the framework's template engine with contextual
// escaping; JSON is UTF-8, with invalid bytes of outside text replaced.
class Pages {
  public:
    // Parses the page templates; throws tmpl::ParseError, which is a fault of this
    // file and not of the deployment.
    explicit Pages(Inputs inputs);

    // The answer for path (decoded, without query), or nothing for a path that is
    // not one of the pages. Any thread; runs the health checks for "/healthcheck".
    std::optional<Answer> answer(std::string_view path, Format format) const;

  private:
    Answer render(std::string_view page, value::Map data, int status) const;

    Inputs in_;
    tmpl::Set set_;
};

// A duration for people: "850ns", "1.234µs", "12.500ms", "3.000s".
std::string short_duration(std::chrono::nanoseconds d);
// Whole seconds as "3h2m1s", "2m0s", "5s".
std::string uptime_text(std::chrono::seconds s);

}  // namespace rookery::admin
