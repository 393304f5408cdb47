#include "rookery/app/server_tasks.hpp"

#include <chrono>
#include <thread>

#include "rookery/config/settings.hpp"
#include "rookery/log/logger.hpp"

namespace rookery::app {

void end_failed_task(log::Format prefix, const std::string& failure, StopQueue& stop) {
    log::critical(prefix, failure);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    stop.put(true);
}

void http_task(std::string address, App& app, StopQueue& stop, http::Handler handler) {
    const config::Settings& s = config::settings();
    app.server.address = address;
    log::info("http server Running on http://%s", app.server.address);
    http::ServerOptions options = app.server;
    // An IPv4 listener on an empty address lets the system choose the port, as a
    // "tcp4" listen on "" does; the dual-stack server takes the http service's port.
    if (s.Listen.ListenTCP4 && options.address.empty()) options.address = ":0";
    options.tcp4_only = s.Listen.ListenTCP4;
    std::string failure = http::listen_and_serve(options, std::move(handler));
    end_failed_task("ListenAndServe: ", failure, stop);
}

}  // namespace rookery::app
