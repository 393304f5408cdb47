#include "rookery/render/auto_render.hpp"

#include <zlib.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "rookery/config/text.hpp"
#include "rookery/errors/failure.hpp"
#include "rookery/log/logger.hpp"
#include "rookery/static/accept_encoding.hpp"

namespace rookery::render {
namespace {

// Compresses page in the gzip (RFC 1952) or zlib (RFC 1950) format at level; returns
// false when zlib fails, and the page then goes out as it is.
bool compress(std::string_view page, std::string_view encoding, int level, std::string& out) {
    z_stream zs{};
    const int window = encoding == "gzip" ? 16 + MAX_WBITS : MAX_WBITS;
    if (deflateInit2(&zs, level, Z_DEFLATED, window, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    out.resize(deflateBound(&zs, static_cast<uLong>(page.size())) + 32);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(page.data()));
    zs.avail_in = static_cast<uInt>(page.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return rc == Z_STREAM_END;
}

void send(controller::Controller& c, const Renderer& r, std::string& page) {
    http::ResponseWriter& w = c.writer();
    http::Fields& h = w.header();
    if (!h.has("Content-Type")) h.set("Content-Type", "text/html; charset=utf-8");
    const http::Request& req = c.ctx().request();
    const Compression& comp = r.compression;
    if (c.ctx().gzip && comp.enabled &&
        std::find(comp.methods.begin(), comp.methods.end(), req.method) != comp.methods.end() &&
        static_cast<std::int64_t>(page.size()) >= comp.min_length) {
        std::string_view encoding = static_files::choose_encoding(req.fields.get("Accept-Encoding"));
        std::string packed;
        if (!encoding.empty() && compress(page, encoding, comp.level, packed)) {
            h.set("Content-Encoding", encoding);
            page.swap(packed);
        }
    }
    h.set("Content-Length", std::to_string(page.size()));
    w.write(page);
}

}  // namespace

std::string default_template_name(std::string_view controller_type, std::string_view handler,
                                  std::string_view extension) {
    return config::text::lower(controller_type) + "/" + config::text::lower(handler) + "." + std::string(extension);
}

std::optional<std::string> auto_render(controller::Controller& c, const Renderer& r) {
    if (!c.EnableRender) return std::nullopt;
    if (c.TplName.empty())
        c.TplName = default_template_name(c.controller_type(), c.handler_name(), c.TplExt);

    std::shared_lock<std::shared_mutex> lock;
    if (r.dev) {
        std::vector<std::string> only{c.TplName};
        // A failed rebuild has logged itself; the set built before stays in service.
        (void)build_templates(r.store, r.build, &only);
        lock = std::shared_lock(r.store.lock());
    }
    std::shared_ptr<const tmpl::Set> set = r.store.find(r.build.views, c.TplName);
    if (!set) throw errors::Failure("can't find templatefile in the path:" + r.build.views + "/" + c.TplName);

    // Each thread renders into one buffer that keeps its capacity: a page costs no
    // allocation once the buffer has grown to the largest page.
    thread_local std::string page;
    page.clear();
    try {
        set->execute(c.TplName, c.data().to_value(), page);
    } catch (const std::exception& e) {
        log::trace("template Execute err:", e.what());
        return std::string(e.what());
    }
    if (lock.owns_lock()) lock.unlock();
    send(c, r, page);
    // A rare huge page should not stay pinned to the thread.
    if (page.capacity() > (std::size_t{1} << 20)) std::string().swap(page);
    return std::nullopt;
}

}  // namespace rookery::render
