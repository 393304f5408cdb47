#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "rookery/app/auto_tls.hpp"
#include "rookery/app/flags.hpp"
#include "rookery/app/run.hpp"
#include "rookery/app/serve.hpp"
#include "rookery/app/server_tasks.hpp"
#include "rookery/config/config_store.hpp"
#include "rookery/config/settings.hpp"
#include "rookery/fcgi/server.hpp"
#include "rookery/graceful/restarter.hpp"
#include "rookery/log/logger.hpp"
#include "rookery/platform/process_end.hpp"
#include "rookery/tls/openssl_start.hpp"
#include "rookery/tls/pem_certificate.hpp"
#include "rookery/tls/tls_server.hpp"

namespace rookery::app {
namespace {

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

std::optional<std::string> unavailable_feature(const config::Settings&) { return std::nullopt; }

void run_servers(App& app) {
    config::Settings& s = config::settings();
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
    if (s.Listen.EnableHTTP && s.Listen.Graceful)
        std::thread(graceful_http_task, listen_address(), std::ref(app), std::ref(stop),
                    certificates)
            .detach();
    else if (s.Listen.EnableHTTP)
        std::thread(http_task, listen_address(), std::ref(app), std::ref(stop),
                    plain_http_handler(app, certificates))
            .detach();
    if (certificates) certificates->start();
    stop.take();
    // The other server tasks still run: returning through main would run the static
    // destructors of the logger and the application object under them. The process
    // ends here instead, with what it wrote flushed; end_process still lets the log outputs
    // write the lines they hold.
    platform::end_process(0);
}

}  // namespace rookery::app
