/*
 * Carries out the start-up of the run operation. Hooks added through add_start_hook run first,
 * then the built-in six, which configure static files, error answers, sessions, templates, the
 * administration check and compression on the application object. run() then sets the XSRF
 * options, the listen-address override and the server timeouts before handing off to run_servers.
 * Server tasks end through end_failed_task, which puts the stop signal that run waits for.
 */
#include "rookery/app/run.hpp"

#include <chrono>
#include <memory>
#include <thread>

#include "rookery/app/app.hpp"
#include "rookery/app/serve.hpp"
#include "rookery/app/server_tasks.hpp"
#include "rookery/config/config_store.hpp"
#include "rookery/config/settings.hpp"
#include "rookery/http/open_file_limit.hpp"
#include "rookery/log/logger.hpp"
#include "rookery/render/template_build.hpp"
#include "rookery/session/store.hpp"
#include "rookery/static/mime_registry.hpp"
#include "rookery/xsrf/xsrf.hpp"

namespace rookery::app {
namespace {

std::vector<StartHook>& start_hooks() {
    static std::vector<StartHook> hooks;
    return hooks;
}

// Registers the MIME table, then copies the static-file settings into the options, including the
// working directory and a warning callback into the log.
std::optional<std::string> hook_mime_types() {
    static_files::register_mime_table();
    const config::Settings& s = config::settings();
    static_files::StaticOptions& o = application().files.options;
    o.static_dirs = s.WebConfig.StaticDir;
    o.directory_index = s.WebConfig.DirectoryIndex;
    o.enable_gzip = s.EnableGzip;
    o.extensions_to_gzip = s.WebConfig.StaticExtensionsToGzip;
    o.dev_mode = s.is_dev();
    o.working_dir = config::work_dir();
    o.warn = [](std::string_view text, std::string_view path, std::string_view error) {
        log::warning(text, path, error);
    };
    return std::nullopt;
}

std::optional<std::string> hook_templates() {
    const config::Settings& s = config::settings();
    render::Renderer& views = application().views;
    views.dev = s.is_dev();
    views.build.views = s.WebConfig.ViewsPath;
    views.build.delims = {s.WebConfig.TemplateLeft, s.WebConfig.TemplateRight};
    views.build.funcs = &application().template_funcs;
    // The views directory is added to the store before the build reads it. A missing template file
    // becomes the failure text; in development mode the failure is also logged as a warning. In
    // every mode it ends start-up.
    views.store.add_directory(views.build.views);
    std::optional<std::string> failure;
    try {
        failure = render::build_templates(views.store, views.build);
    } catch (const render::MissingTemplateFile& e) {
        failure = e.what();
    }
    if (failure && s.is_dev()) log::warning(*failure);
    return failure;
}

std::optional<std::string> hook_error_answers() {
    application().error_answers.register_defaults();
    return std::nullopt;
}

std::optional<std::string> hook_sessions() {
    const config::SessionSettings& s = config::settings().WebConfig.Session;
    // With sessions off, the manager stays null. Otherwise a SessionError becomes the failure, and
    // the sweep starts only once the manager exists.
    if (!s.SessionOn) return std::nullopt;
    App& app = application();
    try {
        app.sessions = session::make_manager(app.session_kinds, s, config::app_config().string("sessionConfig"));
    } catch (const session::SessionError& e) {
        return e.what();
    }
    app.sessions->start_sweep();
    return std::nullopt;
}

std::optional<std::string> hook_admin() {
    if (!config::settings().Listen.EnableAdmin) return std::nullopt;
    // Whenever EnableAdmin is on, this failure text ends start-up.
    return "EnableAdmin: the administration server is not available in this build of rookery";
}

std::optional<std::string> hook_compression() {
    const config::Settings& s = config::settings();
    if (!s.EnableGzip) return std::nullopt;
    const config::ConfigStore& conf = config::app_config();
    render::Compression& c = application().views.compression;
    c.enabled = true;
    // The -1 default marks an absent key, and any negative value falls back to 20. A level outside
    // 0..9 falls back to 1, so gzipCompressLevel 12 gives 1.
    std::int64_t min_length = conf.default_int64("gzipMinLength", -1);
    c.min_length = min_length >= 0 ? min_length : 20;
    std::int64_t level = conf.default_int64("gzipCompressLevel", -1);
    c.level = level >= 0 && level <= 9 ? static_cast<int>(level) : 1;
    c.methods.clear();
    // Names are upper-cased in ASCII ("get" gives "GET"); an empty list means GET alone. The
    // static-file step is given the same list.
    for (std::string m : conf.strings("includedMethods")) {
        for (char& ch : m)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        c.methods.push_back(std::move(m));
    }
    if (c.methods.empty()) c.methods.push_back("GET");
    application().files.options.compression_methods = c.methods;
    return std::nullopt;
}

}  // namespace

// The plain HTTP task stays in this file, whose name the file-and-line marker of its
// start and failure lines shows.
void end_failed_task(log::Format prefix, const std::string& failure, StopQueue& stop) {
    // Logs the failure as critical, waits 100µs, then puts true on the stop queue, which ends the
    // process once run's wait sees it.
    log::critical(prefix, failure);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    stop.put(true);
}

void http_task(std::string address, App& app, StopQueue& stop, http::Handler handler) {
    const config::Settings& s = config::settings();
    app.server.address = address;
    log::info("http server Running on http://%s", app.server.address);
    // The options are a copy, so the address and IPv4 changes below leave app.server as it was.
    http::ServerOptions options = app.server;
    // An IPv4 listener on an empty address lets the system choose the port, as a
    // "tcp4" listen on "" does; the dual-stack server takes the http service's port.
    if (s.Listen.ListenTCP4 && options.address.empty()) options.address = ":0";
    options.tcp4_only = s.Listen.ListenTCP4;
    // listen_and_serve returns only a failure text, so the task always ends by putting the stop
    // signal.
    std::string failure = http::listen_and_serve(options, std::move(handler));
    end_failed_task("ListenAndServe: ", failure, stop);
}

void add_start_hook(StartHook hook) { start_hooks().push_back(std::move(hook)); }

std::string listen_address() {
    const config::ListenSettings& l = config::settings().Listen;
    if (l.HTTPPort != 0) return l.HTTPAddr + ":" + std::to_string(l.HTTPPort);
    return l.HTTPAddr;
}

void run(const std::vector<std::string>& addresses) {
    std::vector<StartHook>& hooks = start_hooks();
    // A feature the settings ask for but this build refuses stops start-up before any hook runs.
    if (auto refused = unavailable_feature(config::settings())) throw StartHookError(*refused);
    hooks.push_back(hook_mime_types);
    hooks.push_back(hook_error_answers);
    hooks.push_back(hook_sessions);
    hooks.push_back(hook_templates);
    hooks.push_back(hook_admin);
    hooks.push_back(hook_compression);
    // Hooks run in order; the first failure throws, and the hooks after it never run.
    for (StartHook& hook : hooks)
        if (auto failure = hook()) throw StartHookError(*failure);
    // Checked only after every hook has succeeded; a faulty key or lifetime throws, and the
    // options are stored only when valid.
    if (const config::WebSettings& web = config::settings().WebConfig; web.EnableXSRF) {
        if (auto fault = xsrf::settings_fault(web.XSRFKey, web.XSRFExpire)) throw StartHookError(*fault);
        application().xsrf = {web.XSRFKey, web.XSRFExpire};
    }

    config::Settings& s = config::settings();
    if (!addresses.empty() && !addresses.front().empty()) {
        const std::string& first = addresses.front();
        // "localhost:9000" gives host "localhost" and port 9000. ":9000" keeps HTTPAddr, "host"
        // alone keeps HTTPPort, and "h:80:x" takes port "80".
        std::size_t colon = first.find(':');
        std::string host = first.substr(0, colon);
        std::string port = colon == std::string::npos ? std::string() : first.substr(colon + 1);
        port = port.substr(0, port.find(':'));
        if (!host.empty()) s.Listen.HTTPAddr = host;
        if (!port.empty()) {
            std::int64_t p = 0;
            for (char ch : port) {
                // Any non-digit sets the port to 0: "80a" gives 0.
                if (ch < '0' || ch > '9') {
                    p = 0;
                    break;
                }
                p = p * 10 + (ch - '0');
            }
            s.Listen.HTTPPort = p;
        }
        // Domains takes every given address, not only the first.
        s.Listen.Domains = addresses;
    }

    App& app = application();
    // ServerTimeOut, in seconds, applies to both reading and writing.
    app.server.read_timeout = std::chrono::seconds(s.Listen.ServerTimeOut);
    app.server.write_timeout = std::chrono::seconds(s.Listen.ServerTimeOut);
    app.server.error_log = [](std::string_view message) { log::http_error(message); };

    // Every connection takes a descriptor: the low default soft limit would cap them.
    http::raise_open_file_limit();
    // Starts the servers the settings enable, using the hooks' results stored on the application
    // object.
    run_servers(app);
}

}  // namespace rookery::app
