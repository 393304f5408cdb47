/*
 * Serves the administration pages, each in HTML or JSON. answer() finds the page by path, and
 * page_json() gathers its data from the Inputs. For JSON, that document is returned as text. For
 * HTML, add_shown() adds text forms, to_value() converts the document, and render() executes the
 * page's template from page_templates. The constructor parses the template set once, after
 * installing the escaper and registering the duration and uptime functions. A failing health check
 * sets status 500 on either form.
 */
#include "rookery/admin/pages.hpp"

#include <array>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "rookery/admin/process_figures.hpp"
#include "rookery/template/escape/escape.hpp"

namespace rookery::admin {
namespace {

using nlohmann::json;
using namespace std::chrono;

// The pages' templates. Every value they insert passes the contextual escaper: paths,
// setting values and controller names are outside text.
constexpr std::string_view page_templates = R"({{define "head"}}<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>{{.Title}} - rookery administration</title>
<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse;margin-bottom:1.5em}th,td{border:1px solid #bbb;padding:2px 8px;text-align:left}td.n{text-align:right}</style>
</head><body>
<p><a href="/">index</a> | <a href="/qps">requests</a> | <a href="/prof">process</a> | <a href="/healthcheck">health checks</a> | <a href="/task">tasks</a> | <a href="/listconf">configuration</a></p>
<h1>{{.Title}}</h1>
{{end}}{{define "foot"}}<p><a href="?format=json">this page as JSON</a></p>
</body></html>
{{end}}{{define "index"}}{{template "head" .}}<table>
<tr><th>Started</th><td>{{.started}}</td></tr>
<tr><th>Uptime</th><td>{{uptime .uptime_seconds}}</td></tr>
<tr><th>Process number</th><td>{{.pid}}</td></tr>
</table>
<ul>
{{range .pages}}<li><a href="{{.path}}">{{.path}}</a>: {{.about}}</li>
{{end}}</ul>
{{template "foot" .}}{{end}}{{define "qps"}}{{template "head" .}}<table>
<tr><th>Path</th><th>Method</th><th>Controller</th><th>Requests</th><th>Total</th><th>Minimum</th><th>Maximum</th><th>Average</th></tr>
{{range .rows}}<tr><td>{{.path}}</td><td>{{.method}}</td><td>{{.controller}}</td><td class="n">{{.requests}}</td><td class="n">{{duration .total_ns}}</td><td class="n">{{duration .min_ns}}</td><td class="n">{{duration .max_ns}}</td><td class="n">{{duration .avg_ns}}</td></tr>
{{end}}</table>
{{with .unlisted}}{{if .requests}}<p>Not listed: {{.requests}} requests (a path longer than {{$.max_path_bytes}} bytes, or new once the table held {{$.max_rows}} rows), {{duration .total_ns}} in total.</p>
{{end}}{{end}}{{template "foot" .}}{{end}}{{define "prof"}}{{template "head" .}}<table>
<tr><th>Resident memory</th><td class="n">{{.resident_bytes}} bytes</td></tr>
<tr><th>Virtual memory</th><td class="n">{{.virtual_bytes}} bytes</td></tr>
<tr><th>Threads</th><td class="n">{{.threads}}</td></tr>
<tr><th>Open descriptors</th><td class="n">{{.open_descriptors}}</td></tr>
<tr><th>User CPU time</th><td class="n">{{duration .user_cpu_ns}}</td></tr>
<tr><th>System CPU time</th><td class="n">{{duration .system_cpu_ns}}</td></tr>
<tr><th>Uptime</th><td class="n">{{uptime .uptime_seconds}}</td></tr>
</table>
{{template "foot" .}}{{end}}{{define "healthcheck"}}{{template "head" .}}<table>
<tr><th>Name</th><th>Status</th><th>Fault</th></tr>
{{range .checks}}<tr><td>{{.name}}</td><td>{{.status}}</td><td>{{.error}}</td></tr>
{{end}}</table>
{{if not .checks}}<p>No health checks are registered.</p>
{{end}}{{template "foot" .}}{{end}}{{define "task"}}{{template "head" .}}<table>
<tr><th>Name</th><th>Schedule</th><th>Next run</th></tr>
{{range .tasks}}<tr><td>{{.name}}</td><td>{{.schedule}}</td><td>{{.next}}</td></tr>
{{end}}</table>
{{if not .tasks}}<p>No scheduled tasks are registered.</p>
{{end}}{{template "foot" .}}{{end}}{{define "listconf"}}{{template "head" .}}<h2>Settings</h2>
<table>
<tr><th>Group</th><th>Key</th><th>Value</th></tr>
{{range .settings}}<tr><td>{{.group}}</td><td>{{.key}}</td><td>{{.shown}}</td></tr>
{{end}}</table>
<h2>Routes</h2>
<table>
<tr><th>Pattern</th><th>Methods</th><th>Controller</th><th>Method mapping</th></tr>
{{range .routes}}<tr><td>{{.pattern}}</td><td>{{.methods_shown}}</td><td>{{.controller}}</td><td>{{.mapping_shown}}</td></tr>
{{end}}</table>
<h2>Static files</h2>
<table>
<tr><th>URL prefix</th><th>Directory</th></tr>
{{range .static}}<tr><td>{{.prefix}}</td><td>{{.directory}}</td></tr>
{{end}}</table>
{{template "foot" .}}{{end}})";

// name is also the template to execute and the key that page_json() and add_shown() branch on.
struct PageInfo {
    std::string_view path;
    std::string_view name;  // its template
    std::string_view title;
    std::string_view about;
};

// The index lists every entry except "/"; a path missing from this table gets no answer.
constexpr std::array<PageInfo, 6> pages = {{
    {"/", "index", "Overview", "this page"},
    {"/qps", "qps", "Requests", "requests by path, method and controller, with their times"},
    {"/prof", "prof", "Process", "memory, threads, descriptors and CPU time of the process"},
    {"/healthcheck", "healthcheck", "Health checks", "the registered health checks, run now"},
    {"/task", "task", "Scheduled tasks", "the registered scheduled tasks"},
    {"/listconf", "listconf", "Configuration", "settings, routes and static mapping in force"},
}};

std::int64_t ns(nanoseconds d) { return d.count(); }

// min is reported as 0 when there were no requests, whatever the field holds then.
json figures_json(const Figures& f) {
    return {{"requests", f.requests},
            {"total_ns", ns(f.total)},
            {"min_ns", ns(f.requests ? f.min : nanoseconds(0))},
            {"max_ns", ns(f.max)},
            {"avg_ns", ns(f.average())}};
}

// ISO 8601 UTC text to the second, with a 'T' between date and time and a trailing 'Z'; unlike the
// manager's log form, it has no " UTC" suffix.
std::string utc_text(system_clock::time_point t) {
    const std::time_t secs = system_clock::to_time_t(t);
    std::tm tm{};
    ::gmtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// A JSON document as the template engine's data: objects become maps, arrays lists.
value::Value to_value(const json& j) {
    // Integers keep their signedness, so large unsigned values survive the conversion; null and
    // any other type become an empty Value.
    switch (j.type()) {
        case json::value_t::object: {
            value::Map m;
            for (auto it = j.begin(); it != j.end(); ++it)
                m.emplace(it.key(), to_value(it.value()));
            return value::Value(std::move(m));
        }
        case json::value_t::array: {
            value::List l;
            for (const json& e : j) l.push_back(to_value(e));
            return value::Value(std::move(l));
        }
        case json::value_t::string:
            return value::Value(j.get_ref<const std::string&>());
        case json::value_t::boolean:
            return value::Value(j.get<bool>());
        case json::value_t::number_integer:
            return value::Value(j.get<std::int64_t>());
        case json::value_t::number_unsigned:
            return value::Value(j.get<std::uint64_t>());
        case json::value_t::number_float:
            return value::Value(j.get<double>());
        default:
            return value::Value();
    }
}

// Strings are shown without quotes, and every other value as compact JSON, such as true, 8080 or
// ["a","b"].
std::string shown(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The separator goes before an item only once out is not empty, so empty leading items add
// nothing.
std::string joined(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (const std::string& s : items) {
        if (!out.empty()) out.append(sep);
        out.append(s);
    }
    return out;
}

// JSON's non-negative integers arrive unsigned.
std::int64_t integer(const value::Value& v) {
    // nlohmann stores a number parsed from text as unsigned when it is not negative, so the
    // template functions must accept both kinds.
    return v.kind() == value::Kind::uint64 ? static_cast<std::int64_t>(v.as_uint()) : v.as_int();
}

// Each function reads its single argument through integer(): duration takes nanoseconds, and
// uptime takes seconds.
tmpl::FuncMap page_funcs() {
    tmpl::FuncMap funcs;
    funcs["duration"] =
        tmpl::Func{[](std::span<const value::Value> args) {
                       return value::Value(short_duration(nanoseconds(integer(args[0]))));
                   },
                   1};
    funcs["uptime"] = tmpl::Func{[](std::span<const value::Value> args) {
                                     return value::Value(uptime_text(seconds(integer(args[0]))));
                                 },
                                 1};
    return funcs;
}

// The JSON of each page, which the HTML form renders (after page-specific additions).
json page_json(std::string_view name, const Inputs& in, bool& healthy) {
    healthy = true;
    const auto now = system_clock::now();
    const std::int64_t uptime = duration_cast<seconds>(now - in.started_at).count();
    if (name == "index") {
        json links = json::array();
        for (const PageInfo& p : pages)
            if (p.path != "/") links.push_back({{"path", p.path}, {"about", p.about}});
        return {{"started", utc_text(in.started_at)},
                {"uptime_seconds", uptime},
                {"pid", in.pid},
                {"pages", std::move(links)}};
    }
    if (name == "qps") {
        // Without a statistics collector, the page shows an empty table instead of failing.
        Snapshot snap = in.statistics ? in.statistics->snapshot() : Snapshot{};
        json rows = json::array();
        for (const Row& r : snap.rows) {
            json row = figures_json(r.figures);
            row["path"] = r.path;
            row["method"] = r.method;
            row["controller"] = r.controller;
            rows.push_back(std::move(row));
        }
        return {{"rows", std::move(rows)},
                {"unlisted", figures_json(snap.unlisted)},
                {"max_rows", in.limits.max_rows},
                {"max_path_bytes", in.limits.max_path_bytes}};
    }
    if (name == "prof") {
        const ProcessFigures f = read_process_figures();
        return {{"resident_bytes", f.resident_bytes},
                {"virtual_bytes", f.virtual_bytes},
                {"threads", f.threads},
                {"open_descriptors", f.open_descriptors},
                {"user_cpu_ns", ns(f.user_cpu)},
                {"system_cpu_ns", ns(f.system_cpu)},
                {"uptime_seconds", uptime}};
    }
    if (name == "healthcheck") {
        json checks = json::array();
        // Each check runs now, on the calling thread. An exception counts as a fault, with its
        // message as the text, so one throwing check cannot break the page.
        for (const HealthCheck& c : in.health_checks) {
            std::optional<std::string> fault;
            try {
                fault = c.check();
            } catch (const std::exception& e) {
                fault = e.what();
            }
            if (fault) healthy = false;
            checks.push_back({{"name", c.name},
                              {"status", fault ? "error" : "ok"},
                              {"error", fault ? *fault : std::string()}});
        }
        return {{"checks", std::move(checks)}};
    }
    // The task list is always empty here.
    if (name == "task") return {{"tasks", json::array()}};
    // listconf
    json settings = json::array();
    for (const SettingRow& r : in.settings)
        settings.push_back({{"group", r.group}, {"key", r.key}, {"value", r.value}});
    json routes = json::array();
    for (const RouteRow& r : in.routes)
        routes.push_back({{"pattern", r.pattern},
                          {"methods", r.methods},
                          {"controller", r.controller},
                          {"mapping", r.mapping}});
    json statics = json::array();
    for (const auto& [prefix, dir] : in.static_dirs)
        statics.push_back({{"prefix", prefix}, {"directory", dir}});
    return {{"settings", std::move(settings)},
            {"routes", std::move(routes)},
            {"static", std::move(statics)}};
}

// What only the HTML form needs: values as text.
void add_shown(std::string_view name, json& j) {
    // Only the configuration page needs text forms. Settings get "shown", and routes get their
    // methods joined by ", " and their mapping as key:value pairs joined by ";". Example: mapping
    // {"get":"List","post":"Add"} gives "get:List;post:Add", in the map's key order.
    if (name != "listconf") return;
    for (json& s : j["settings"]) s["shown"] = shown(s["value"]);
    for (json& r : j["routes"]) {
        r["methods_shown"] = joined(r["methods"].get<std::vector<std::string>>(), ", ");
        std::vector<std::string> entries;
        for (auto it = r["mapping"].begin(); it != r["mapping"].end(); ++it)
            entries.push_back(it.key() + ":" + it.value().get<std::string>());
        r["mapping_shown"] = joined(entries, ";");
    }
}

}  // namespace

// Picks the largest unit the value reaches and prints three decimals above nanoseconds: 999 ns
// gives "999ns", 1500 ns gives "1.500µs" and 2500000 ns gives "2.500ms". A negative duration takes
// the nanosecond case.
std::string short_duration(nanoseconds d) {
    char buf[48];
    const double n = static_cast<double>(d.count());
    if (d < 1us)
        std::snprintf(buf, sizeof buf, "%lldns", static_cast<long long>(d.count()));
    else if (d < 1ms)
        std::snprintf(buf, sizeof buf, "%.3f\u00b5s", n / 1e3);
    else if (d < 1s)
        std::snprintf(buf, sizeof buf, "%.3fms", n / 1e6);
    else
        std::snprintf(buf, sizeof buf, "%.3fs", n / 1e9);
    return buf;
}

// A negative input counts as zero, and leading zero units are dropped: 59 gives "59s", 3725 gives
// "1h2m5s" and 3600 gives "1h0m0s".
std::string uptime_text(seconds s) {
    const long long total = s.count() < 0 ? 0 : s.count();
    const long long h = total / 3600, m = total / 60 % 60, sec = total % 60;
    if (h > 0) return std::to_string(h) + "h" + std::to_string(m) + "m" + std::to_string(sec) + "s";
    if (m > 0) return std::to_string(m) + "m" + std::to_string(sec) + "s";
    return std::to_string(sec) + "s";
}

// The templates are parsed once here; afterwards set_ is only executed, from const methods.
Pages::Pages(Inputs inputs) : in_(std::move(inputs)), set_(page_funcs()) {
    tmpl::escape::install(set_);
    set_.parse("admin", page_templates);
}

// Executes the named template into the body; status is passed through, so a page with a failing
// health check still renders with 500.
Answer Pages::render(std::string_view page, value::Map data, int status) const {
    Answer a;
    a.status = status;
    a.content_type = "text/html; charset=utf-8";
    set_.execute(page, value::Value(std::move(data)), a.body);
    return a;
}

// Paths are compared exactly, so "/qps/" matches nothing and the caller gets nullopt.
std::optional<Answer> Pages::answer(std::string_view path, Format format) const {
    const PageInfo* page = nullptr;
    for (const PageInfo& p : pages)
        if (p.path == path) page = &p;
    if (!page) return std::nullopt;

    bool healthy = true;
    json j = page_json(page->name, in_, healthy);
    const int status = healthy ? 200 : 500;
    if (format == Format::json) {
        // The JSON form is indented by two spaces and ends with a newline.
        return Answer{status, "application/json; charset=utf-8",
                      j.dump(2, ' ', false, json::error_handler_t::replace) + "\n"};
    }
    add_shown(page->name, j);
    // Outside text reaches the HTML form as valid UTF-8, as it reaches the JSON form:
    // the round trip through dump() replaces invalid bytes.
    j = json::parse(j.dump(-1, ' ', false, json::error_handler_t::replace));
    value::Value data = to_value(j);
    value::Map m = data.map();
    // Added here because the shared "head" template reads .Title on every page.
    m.emplace("Title", std::string(page->title));
    return render(page->name, std::move(m), status);
}

}  // namespace rookery::admin
