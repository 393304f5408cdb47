#include "rookery/app/run.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "rookery/app/admin_server.hpp"
#include "rookery/app/app.hpp"
#include "rookery/app/auto_tls.hpp"
#include "rookery/app/flags.hpp"
#include "rookery/app/serve.hpp"
#include "rookery/config/config_store.hpp"
#include "rookery/config/settings.hpp"
#include "rookery/fcgi/server.hpp"
#include "rookery/graceful/restarter.hpp"
#include "rookery/log/logger.hpp"
#include "rookery/render/template_build.hpp"
#include "rookery/session/store.hpp"
#include "rookery/static/mime_registry.hpp"
#include "rookery/tls/openssl_start.hpp"
#include "rookery/tls/pem_certificate.hpp"
#include "rookery/tls/tls_server.hpp"
#include "rookery/xsrf/xsrf.hpp"

namespace rookery::app {
namespace {

std::vector<StartHook>& start_hooks() {
    static std::vector<StartHook> hooks;
    return hooks;
}

// The stop queue: room for one value; the first failing server task fills it.
class StopQueue {
public:
    void put(bool value) {
        std::unique_lock lock(mutex_);
        // A second sender waits for room like a full channel would; the process ends
        // before it gets any.
        room_.wait(lock, [&] { return !value_.has_value(); });
        value_ = value;
        ready_.notify_one();
    }
    bool take() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return value_.has_value(); });
        bool v = *value_;
        value_.reset();
        room_.notify_one();
        return v;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::optional<bool> value_;
};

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

std::optional<std::string> hook_admin() { return start_admin_server(application()); }

std::optional<std::string> hook_compression() {
    const config::Settings& s = config::settings();
    if (!s.EnableGzip) return std::nullopt;
    const config::ConfigStore& conf = config::app_config();
    render::Compression& c = application().views.compression;
    c.enabled = true;
    std::int64_t min_length = conf.default_int64("gzipMinLength", -1);
    c.min_length = min_length >= 0 ? min_length : 20;
    std::int64_t level = conf.default_int64("gzipCompressLevel", -1);
    c.level = level >= 0 && level <= 9 ? static_cast<int>(level) : 1;
    c.methods.clear();
    for (std::string m : conf.strings("includedMethods")) {
        for (char& ch : m)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        c.methods.push_back(std::move(m));
    }
    if (c.methods.empty()) c.methods.push_back("GET");
    application().files.options.compression_methods = c.methods;
    return std::nullopt;
}

// The FastCGI mode: the run operation itself serves, and returns when serving ends.
void serve_fcgi(App& app) {
    const config::Settings& s = config::settings();
    http::Handler handler = [&app](http::Request& req, http::ResponseWriter& w) {
        serve(req, w, app);
    };
    fcgi::Listening listener;
    if (s.Listen.EnableStdIo) {
        std::optional<std::string> failure = fcgi::listen_stdin(listener);
        if (!failure) failure = fcgi::serve(listener, handler, app.server.error_log);
        log::critical("Cannot use FCGI via standard I/O", *failure);
        return;
    }
    std::optional<std::string> failure = s.Listen.HTTPPort != 0
                                             ? fcgi::listen_tcp(listen_address(), listener)
                                             : fcgi::listen_unix(s.Listen.HTTPAddr, listener);
    if (failure) log::critical("Listen: ", *failure);
    // Serving is still attempted, and fails for want of a listener.
    std::string serve_failure = failure ? "no listener to serve on"
                                        : fcgi::serve(listener, handler, app.server.error_log);
    log::critical("fcgi.Serve: ", serve_failure);
}

// The end of a server task whose listening or serving failed: the critical line (its
// prefix names the caller's place), the pause, the stop signal.
void end_failed_task(log::Format prefix, const std::string& failure, StopQueue& stop) {
    log::critical(prefix, failure);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    stop.put(true);
}

// What the HTTP listener hands each request: the request road, and under AutoTLS the
// http-01 validations first, so that no route, static file or error page of the
// application can shadow them. Chosen once: without AutoTLS the road pays nothing.
http::Handler plain_http_handler(App& app, const acme::Manager* certificates) {
    if (!certificates)
        return [&app](http::Request& req, http::ResponseWriter& w) { serve(req, w, app); };
    return [&app, certificates](http::Request& req, http::ResponseWriter& w) {
        if (!answer_acme_challenge(req, w, *certificates)) serve(req, w, app);
    };
}

void http_task(std::string address, App& app, StopQueue& stop,
               const acme::Manager* certificates) {
    const config::Settings& s = config::settings();
    app.server.address = address;
    log::info("http server Running on http://%s", app.server.address);
    http::ServerOptions options = app.server;
    // An IPv4 listener on an empty address lets the system choose the port, as a
    // "tcp4" listen on "" does; the dual-stack server takes the http service's port.
    if (s.Listen.ListenTCP4 && options.address.empty()) options.address = ":0";
    options.tcp4_only = s.Listen.ListenTCP4;
    std::string failure = http::listen_and_serve(options, plain_http_handler(app, certificates));
    end_failed_task("ListenAndServe: ", failure, stop);
}

// Where the HTTPS task's certificates come from: the certificate manager under AutoTLS,
// else the certificate and key files. Throws tls::CertificateError.
std::shared_ptr<tls::CertificateSource> certificate_source(const config::ListenSettings& l,
                                                           acme::Manager* certificates) {
    // The manager is not owned here: it lives as long as the process.
    if (certificates) return std::shared_ptr<tls::CertificateSource>(certificates, [](auto*) {});
    return std::make_shared<tls::FixedCertificateSource>(
        tls::load_certificate_files(l.HTTPSCertFile, l.HTTPSKeyFile));
}

// The TLS side of an HTTPS task: the trusted authorities of mutual TLS, then the
// certificates. Nothing when the trust file cannot be read: the informational line is
// logged and the task ends without a stop signal. Throws tls::CertificateError.
std::optional<tls::ServerTlsOptions> server_tls(const config::ListenSettings& l,
                                                acme::Manager* certificates) {
    tls::ServerTlsOptions tls;
    if (l.EnableMutualHTTPS) {
        tls.client_trust = tls::load_trust_file(l.TrustCaFile);
        if (!tls.client_trust) {
            log::info("MutualHTTPS should provide TrustCaFile");
            return std::nullopt;
        }
    }
    tls.certificates = certificate_source(l, certificates);
    return tls;
}

void https_task(App& app, StopQueue& stop, acme::Manager* certificates) {
    // The HTTP task takes the shared record's address first.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const config::ListenSettings& l = config::settings().Listen;
    // This task's own copy of the server record: the HTTP task reads the shared one
    // from its own thread, so its address is not changed under it.
    http::ServerOptions options = app.server;
    if (l.HTTPSPort != 0) {
        options.address = l.HTTPSAddr + ":" + std::to_string(l.HTTPSPort);
    } else if (l.EnableHTTP) {
        log::info("Start https server error, conflict with http. Please reset https port");
        return;
    }
    log::info("https server Running on https://%s", options.address);
    std::optional<tls::ServerTlsOptions> tls;
    try {
        tls = server_tls(l, certificates);
    } catch (const tls::CertificateError& e) {
        return end_failed_task("ListenAndServeTLS: ", e.what(), stop);
    }
    if (!tls) return;
    // HTTPS listens on both address families whatever ListenTCP4 says, as the standard
    // TLS server does.
    options.tcp4_only = false;
    std::string failure = tls::listen_and_serve_tls(
        options, [&app](http::Request& req, http::ResponseWriter& w) { serve(req, w, app); },
        std::move(*tls));
    end_failed_task("ListenAndServeTLS: ", failure, stop);
}

// The graceful-restart machinery, made with the first graceful server: the command line
// is read then and not before.
std::optional<std::string> graceful_restarter(graceful::Restarter*& out) {
    static std::mutex mutex;
    static std::unique_ptr<graceful::Restarter> restarter;
    static std::optional<std::string> fault;
    std::lock_guard lock(mutex);
    if (!restarter && !fault) {
        const std::vector<std::string>& words = command_line();
        Flags& flags = command_line_flags();
        fault = flags.parse(std::vector<std::string>(words.empty() ? words.begin() : words.begin() + 1,
                                                     words.end()));
        if (!fault)
            restarter = std::make_unique<graceful::Restarter>(graceful::Options{
                words, flags.is_set("graceful"), flags.value("socketorder")});
    }
    out = restarter.get();
    return fault;
}

// The HTTP task of the graceful-restart mode: its own server record, no start line.
void graceful_http_task(std::string address, App& app, StopQueue& stop,
                        const acme::Manager* certificates) {
    const config::Settings& s = config::settings();
    http::ServerOptions options;
    options.read_timeout = app.server.read_timeout;
    options.write_timeout = app.server.write_timeout;
    options.error_log = app.server.error_log;
    options.tcp4_only = s.Listen.ListenTCP4;
    if (s.Listen.ListenTCP4 && address.empty()) address = ":0";
    if (address.empty()) address = ":80";
    options.address = address;

    graceful::Restarter* restarter = nullptr;
    std::optional<std::string> failure = graceful_restarter(restarter);
    if (!failure)
        failure = restarter->listener(address, options.tcp4_only ? "tcp4" : "tcp", options.listen_fd);
    if (!failure) {
        options.shutdown = restarter->serving();
        options.on_listening = [restarter](unsigned short) { restarter->listening(); };
        std::string text = http::listen_and_serve(options, plain_http_handler(app, certificates));
        if (!text.empty()) failure = text;
    }
    if (failure) {
        log::critical("ListenAndServe: ", *failure, app.pid);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        stop.put(true);
        return;
    }
    // Drained: the process ends with its last server.
    if (restarter->drained()) stop.put(true);
}

// The HTTPS task of the graceful-restart mode: after the same pause, its own server
// record on the HTTPS address, no start line, the TLS set-up of https_task.
void graceful_https_task(App& app, StopQueue& stop, acme::Manager* certificates) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const config::ListenSettings& l = config::settings().Listen;
    http::ServerOptions options;
    options.read_timeout = app.server.read_timeout;
    options.write_timeout = app.server.write_timeout;
    options.error_log = app.server.error_log;
    std::string address = l.HTTPSAddr;
    if (l.HTTPSPort != 0) address += ":" + std::to_string(l.HTTPSPort);
    if (address.empty()) address = ":443";
    options.address = address;

    std::optional<std::string> failure;
    std::optional<tls::ServerTlsOptions> tls;
    try {
        tls = server_tls(l, certificates);
        if (!tls) return;
    } catch (const tls::CertificateError& e) {
        failure = e.what();
    }
    graceful::Restarter* restarter = nullptr;
    if (!failure) failure = graceful_restarter(restarter);
    if (!failure) failure = restarter->listener(address, "tcp", options.listen_fd);
    if (!failure) {
        options.shutdown = restarter->serving();
        options.on_listening = [restarter](unsigned short) { restarter->listening(); };
        std::string text = tls::listen_and_serve_tls(
            options, [&app](http::Request& req, http::ResponseWriter& w) { serve(req, w, app); },
            std::move(*tls));
        if (!text.empty()) failure = text;
    }
    if (failure) {
        log::critical("ListenAndServeTLS: ", *failure, app.pid);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        stop.put(true);
        return;
    }
    if (restarter->drained()) stop.put(true);
}

}  // namespace

void add_start_hook(StartHook hook) { start_hooks().push_back(std::move(hook)); }

std::string listen_address() {
    const config::ListenSettings& l = config::settings().Listen;
    if (l.HTTPPort != 0) return l.HTTPAddr + ":" + std::to_string(l.HTTPPort);
    return l.HTTPAddr;
}

void run(const std::vector<std::string>& addresses) {
    std::vector<StartHook>& hooks = start_hooks();
    hooks.push_back(hook_mime_types);
    hooks.push_back(hook_error_answers);
    hooks.push_back(hook_sessions);
    hooks.push_back(hook_templates);
    hooks.push_back(hook_admin);
    hooks.push_back(hook_compression);
    for (StartHook& hook : hooks)
        if (auto failure = hook()) throw StartHookError(*failure);
    if (const config::WebSettings& web = config::settings().WebConfig; web.EnableXSRF) {
        if (auto fault = xsrf::settings_fault(web.XSRFKey, web.XSRFExpire)) throw StartHookError(*fault);
        application().xsrf = {web.XSRFKey, web.XSRFExpire};
    }

    config::Settings& s = config::settings();
    if (!addresses.empty() && !addresses.front().empty()) {
        const std::string& first = addresses.front();
        std::size_t colon = first.find(':');
        std::string host = first.substr(0, colon);
        std::string port = colon == std::string::npos ? std::string() : first.substr(colon + 1);
        port = port.substr(0, port.find(':'));
        if (!host.empty()) s.Listen.HTTPAddr = host;
        if (!port.empty()) {
            std::int64_t p = 0;
            for (char ch : port) {
                if (ch < '0' || ch > '9') {
                    p = 0;
                    break;
                }
                p = p * 10 + (ch - '0');
            }
            s.Listen.HTTPPort = p;
        }
        s.Listen.Domains = addresses;
    }

    App& app = application();
    app.server.read_timeout = std::chrono::seconds(s.Listen.ServerTimeOut);
    app.server.write_timeout = std::chrono::seconds(s.Listen.ServerTimeOut);
    app.server.error_log = [](std::string_view message) { log::http_error(message); };

    if (s.Listen.EnableFcgi) return serve_fcgi(app);
    // Lives as long as the process: the server tasks that ask it are never joined.
    acme::Manager* certificates = make_certificate_manager(s, config::app_config()).release();
    const bool https = s.Listen.EnableHTTPS || s.Listen.EnableMutualHTTPS;
    if (!s.Listen.EnableHTTP && !https) return;  // nothing could ever send a stop signal
    if (https) tls::start_openssl();
    StopQueue stop;
    if (https)
        std::thread(s.Listen.Graceful ? graceful_https_task : https_task, std::ref(app),
                    std::ref(stop), certificates)
            .detach();
    if (s.Listen.EnableHTTP)
        std::thread(s.Listen.Graceful ? graceful_http_task : http_task, listen_address(),
                    std::ref(app), std::ref(stop), certificates)
            .detach();
    if (certificates) certificates->start();
    stop.take();
    // The other server tasks still run: returning through main would run the static
    // destructors of the logger and the application object under them. The process
    // ends here instead, with what it wrote flushed; quick_exit still lets the log outputs
    // write the lines they hold.
    std::fflush(nullptr);
    std::quick_exit(0);
}

}  // namespace rookery::app
