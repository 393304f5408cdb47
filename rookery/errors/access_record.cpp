/*
 * Builds one access-log record from the request a context holds, with its status and timing, and
 * hands it to the logger; the whole step is skipped while access logging is off.
 */
#include "rookery/errors/access_record.hpp"

#include "rookery/config/settings.hpp"
#include "rookery/context/client_address.hpp"
#include "rookery/log/logger.hpp"

namespace rookery::errors {

void log_access(context::Context& ctx,
                std::optional<std::chrono::system_clock::time_point> start, int status,
                std::chrono::nanoseconds elapsed) {
    // Checked here as well as in the log, so that the common case builds nothing.
    if (!config::settings().Log.AccessLogs) return;
    const http::Request& req = ctx.request();
    const std::string client = context::client_address(req);
    log::AccessRecord record{};
    record.remote_addr = client;
    record.request_time = start;
    record.method = req.method;
    record.target = req.target;
    record.proto = req.proto;
    record.host = req.host;
    record.status = status;
    // Without a start time the elapsed value is forced to zero, whatever the caller passed, so
    // error answers never show a duration.
    record.elapsed = start ? elapsed : std::chrono::nanoseconds{0};
    record.referrer = req.fields.get("Referer");
    record.user_agent = req.fields.get("User-Agent");
    record.remote_user = req.fields.get("Remote-User");
    record.path = req.path;
    log::access(record);
}

}  // namespace rookery::errors
