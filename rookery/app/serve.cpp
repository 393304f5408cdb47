#include "rookery/app/serve.hpp"

#include <zlib.h>

#include <algorithm>
#include <chrono>

#include "rookery/app/dev_request_line.hpp"
#include "rookery/app/dispatch.hpp"
#include "rookery/config/settings.hpp"
#include "rookery/config/text.hpp"
#include "rookery/context/client_address.hpp"
#include "rookery/errors/access_record.hpp"
#include "rookery/errors/request_guard.hpp"
#include "rookery/log/logger.hpp"
#include "rookery/router/served_methods.hpp"

namespace rookery::app {
namespace {

using Clock = std::chrono::system_clock;

struct Pass {
    Clock::time_point start;
    std::chrono::steady_clock::time_point steady_start;
    bool found = false;
    const router::RouteEntry* route = nullptr;
};

// Copies at most max_memory bytes of the body, inflating a gzip body on the way,
// and makes the copy what the form parse and the handlers read.
void copy_body(context::Context& ctx, std::int64_t max_memory);

// Gives the request its session; answers 503 when there is none to be had.
bool start_session(context::Context& ctx, App& app) {
    const http::Request& req = ctx.request();
    std::string query_value;
    if (app.sessions->settings().SessionEnableSidInURLQuery) {
        context::Form query;
        context::parse_urlencoded(req.raw_query, query);
        if (const std::string* v = query.first(app.sessions->settings().SessionName)) query_value = *v;
    }
    try {
        ctx.session = app.sessions->start(req, query_value, ctx.writer());
        return true;
    } catch (const session::SessionError& e) {
        log::error(e.what());
        app.error_answers.answer("503", ctx);
        return false;
    }
}

// The first closing action: what the request changed in its session is kept.
void release_session(context::Context& ctx, App& app) {
    if (!ctx.session) return;
    try {
        app.sessions->release(*ctx.session);
    } catch (const session::SessionError& e) {
        // The answer is settled by now; the log is where the loss can be seen.
        log::error(e.what());
    }
    ctx.session.reset();
}

// Steps 7 to 12: each returns having answered, or falls through to the next.
void road_steps(context::Context& ctx, App& app, Pass& pass) {
    const config::Settings& settings = config::settings();
    http::Request& req = ctx.request();

    if (!router::is_served_method(req.method)) return app.error_answers.answer("405", ctx);

    const auto answer_error = [&](std::string_view code) { app.error_answers.answer(code, ctx); };
    const static_files::StaticRequest static_request{req.method, req.path, req.raw_query, req.fields,
                                                     answer_error};
    if (static_files::try_answer(static_request, ctx.writer(), app.files)) {
        pass.found = true;
        return;
    }

    if (req.method != "GET" && req.method != "HEAD") {
        const bool multipart =
            req.fields.get("Content-Type").find("multipart/form-data") != std::string_view::npos;
        if (settings.CopyRequestBody && !multipart) copy_body(ctx, settings.MaxMemory);
        ctx.parse_form(settings.MaxMemory);
    }

    if (settings.WebConfig.Session.SessionOn && !start_session(ctx, app)) return;

    const std::string lowered = settings.RouterCaseSensitive ? std::string() : config::text::lower(req.path);
    std::string_view routing_path = settings.RouterCaseSensitive ? std::string_view(req.path)
                                                                 : std::string_view(lowered);
    pass.route = app.routes.match(req.method, routing_path, ctx.params());
    if (pass.route == nullptr) return app.error_answers.answer("404", ctx);
    pass.found = true;
    dispatch(ctx, *pass.route, app);
}

void close_road(context::Context& ctx, Pass& pass, App& app) {
    const config::Settings& settings = config::settings();
    http::ResponseWriter& w = ctx.writer();
    const int status = w.status() != 0 ? w.status() : 200;
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - pass.steady_start);
    errors::log_access(ctx, pass.start, status, elapsed);
    ctx.elapsed = elapsed;
    if (app.statistics)
        app.statistics->add(ctx.request().method, ctx.request().path,
                            pass.route ? std::string_view(pass.route->controller_type)
                                       : std::string_view(),
                            elapsed);
    if (settings.is_dev() && !settings.Log.AccessLogs) {
        const std::string client = context::client_address(ctx.request());
        log::debug(dev_request_line({client, status, elapsed, pass.found, ctx.request().method,
                                     ctx.request().path,
                                     pass.route ? &pass.route->pattern : nullptr}));
    }
    if (ctx.output_status != 0 && w.status() == 0) w.write_header(ctx.output_status);
}

}  // namespace

void serve(http::Request& request, http::ResponseWriter& writer, App& app) {
    Pass pass;
    pass.start = Clock::now();
    pass.steady_start = std::chrono::steady_clock::now();

    context::ContextPool& pool = app.routes.pool();
    std::unique_ptr<context::Context> ctx = pool.take();
    ctx->reset(request, writer);
    // The context goes back to the pool last, after the guard has answered a failure.
    struct GiveBack {
        context::ContextPool& pool;
        std::unique_ptr<context::Context>& ctx;
        ~GiveBack() { pool.give_back(std::move(ctx)); }
    } give_back{pool, ctx};

    const config::Settings& settings = config::settings();
    std::exception_ptr failure;
    try {
        ctx->gzip = settings.EnableGzip;
        if (settings.is_dev()) writer.header().set("Server", settings.ServerName);
        road_steps(*ctx, app, pass);
        close_road(*ctx, pass, app);
    } catch (...) {
        failure = std::current_exception();
    }
    // The closing actions: the session's release, then the guard.
    release_session(*ctx, app);
    if (failure) errors::guard_request(*ctx, failure, app.error_answers);
}

namespace {

// Inflates a gzip member into out, stopping at limit bytes of output or at the first
// fault; returns false when not even the gzip header could be read.
bool gunzip_into(std::string_view in, std::size_t limit, std::string& out) {
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    gz_header header{};
    inflateGetHeader(&zs, &header);
    char chunk[16384];
    bool header_read = false;
    for (;;) {
        if (out.size() >= limit) break;
        const std::size_t room = std::min(sizeof chunk, limit - out.size());
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = static_cast<uInt>(room);
        int rc = inflate(&zs, Z_NO_FLUSH);
        if (header.done == 1) header_read = true;
        out.append(chunk, room - zs.avail_out);
        if (rc != Z_OK) break;  // the end of the member, or a fault: keep what was read
    }
    inflateEnd(&zs);
    return header_read;
}

void copy_body(context::Context& ctx, std::int64_t max_memory) {
    const http::Request& req = ctx.request();
    const std::size_t limit = max_memory < 0 ? 0 : static_cast<std::size_t>(max_memory);
    std::string copy;
    if (req.fields.get("Content-Encoding") == "gzip") {
        // The bound also applies after inflating: a small compressed body must not
        // make the server hold gigabytes.
        if (!gunzip_into(req.body, limit, copy)) return;
    } else {
        copy.assign(req.body, 0, std::min(limit, req.body.size()));
    }
    ctx.body_copy() = std::move(copy);
}

}  // namespace

}  // namespace rookery::app
