// The servers of the Windows build: plain HTTP. What needs OpenSSL, libcurl, Unix
// sockets or fork/exec is refused before any server starts.
#include "rookery/app/server_tasks.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "rookery/app/run.hpp"
#include "rookery/app/serve.hpp"
#include "rookery/config/settings.hpp"
#include "rookery/platform/process_end.hpp"

namespace rookery::app {
namespace {

std::string refusal(std::string_view setting, std::string_view what, std::string_view why) {
    std::string out(setting);
    out.append(": ").append(what).append(" is not available in the Windows build of rookery (");
    out.append(why).append(")");
    return out;
}

}  // namespace

std::optional<std::string> unavailable_feature(const config::Settings& s) {
    const config::ListenSettings& l = s.Listen;
    if (l.EnableHTTPS) return refusal("EnableHTTPS", "HTTPS", "it needs OpenSSL");
    if (l.EnableMutualHTTPS) return refusal("EnableMutualHTTPS", "mutual TLS", "it needs OpenSSL");
    if (l.AutoTLS)
        return refusal("AutoTLS", "automatic certificates", "they need OpenSSL and libcurl");
    if (l.EnableFcgi) return refusal("EnableFcgi", "FastCGI", "it serves on inherited descriptors");
    if (l.Graceful) return refusal("Graceful", "graceful restart", "it needs fork and signals");
    for (std::string_view kind : {"smtp", "slack", "jianliao"})
        if (s.Log.Outputs.contains(std::string(kind)))
            return refusal("LogOutputs", "the \"" + std::string(kind) + "\" log output",
                           "it needs libcurl");
    return std::nullopt;
}

void run_servers(App& app) {
    if (!config::settings().Listen.EnableHTTP) return;  // nothing could ever send a stop signal
    StopQueue stop;
    std::thread(
        http_task, listen_address(), std::ref(app), std::ref(stop),
        http::Handler([&app](http::Request& req, http::ResponseWriter& w) { serve(req, w, app); }))
        .detach();
    stop.take();
    // As on Linux: the server task still runs, so the process ends here rather than
    // through the static destructors under it.
    platform::end_process(0);
}

}  // namespace rookery::app
