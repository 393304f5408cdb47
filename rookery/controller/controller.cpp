/*
 * Implements the base controller's defaults: the per-request reset in init(), the XSRF entry
 * points, the 405 and TRACE method handlers, and running handlers by name. Names resolve through
 * three sources in order: the per-instance table filled by map_handler, the page controller's
 * named_handlers(), then a fixed table of the base's eleven handlers. has_handler consults only
 * the last two. Parameter reads go through the context's param().
 */
#include "rookery/controller/controller.hpp"

#include <array>
#include <stdexcept>
#include <vector>

#include "rookery/http/fields.hpp"

namespace rookery::controller {
namespace {

// The nosniff header stops browsers from guessing a content type other than the plain text
// declared above it.
void answer_method_not_allowed(http::ResponseWriter& w) {
    w.header().set("Content-Type", "text/plain; charset=utf-8");
    w.header().set("X-Content-Type-Options", "nosniff");
    w.write_header(405);
    w.write("Method Not Allowed\n");
}

// The lambdas in the table capture nothing, so each converts to the plain function pointer that
// Handler is.
struct BaseHandler {
    std::string_view name;
    Handler run;
};

// The handlers every page controller has from the base, reachable by name.
const std::array<BaseHandler, 11>& base_handlers() {
    // A function-local static builds the table once, on first use. Each lambda makes a virtual
    // call, so "Get" reaches a page controller's own Get() when it overrides it.
    static const std::array<BaseHandler, 11> table = {{
        {"Get", [](Controller& c) { c.Get(); }},
        {"Post", [](Controller& c) { c.Post(); }},
        {"Delete", [](Controller& c) { c.Delete(); }},
        {"Put", [](Controller& c) { c.Put(); }},
        {"Head", [](Controller& c) { c.Head(); }},
        {"Patch", [](Controller& c) { c.Patch(); }},
        {"Options", [](Controller& c) { c.Options(); }},
        {"Trace", [](Controller& c) { c.Trace(); }},
        {"Prepare", [](Controller& c) { c.Prepare(); }},
        {"URLMapping", [](Controller& c) { c.URLMapping(); }},
        {"Finish", [](Controller& c) { c.Finish(); }},
    }};
    return table;
}

}  // namespace

// The default is one empty table that every instance shares. It is returned by reference, so no
// call copies it.
const std::map<std::string, Handler, std::less<>>& Controller::named_handlers() const {
    static const std::map<std::string, Handler, std::less<>> none;
    return none;
}

// Every field a request may change is reset here, including handler_table_. Nothing set on the
// cloned prototype or by an earlier run carries into this request.
void Controller::init(context::Context& ctx, std::string_view controller_type,
                      std::string_view handler_name) {
    ctx_ = &ctx;
    controller_type_ = std::string(controller_type);
    handler_name_ = std::string(handler_name);
    TplName.clear();
    TplExt = "tpl";
    EnableRender = true;
    handler_table_.clear();
}

std::string Controller::XSRFToken() {
    // Dispatch sets the options whenever "EnableXSRF" is on; a handler asking for a
    // token with the protection off is a fault of the program.
    if (xsrf_ == nullptr) throw std::logic_error("XSRF protection is off (EnableXSRF)");
    return xsrf::give_token(ctx(), *xsrf_);
}

// Has the same precondition as XSRFToken(). The refusal itself comes from xsrf::check.
void Controller::CheckXSRF() {
    if (xsrf_ == nullptr) throw std::logic_error("XSRF protection is off (EnableXSRF)");
    xsrf::check(ctx(), *xsrf_);
}

// The page controller overrides only the methods it serves; every other method gets this 405.
void Controller::Get() { answer_method_not_allowed(writer()); }
void Controller::Post() { answer_method_not_allowed(writer()); }
void Controller::Delete() { answer_method_not_allowed(writer()); }
void Controller::Put() { answer_method_not_allowed(writer()); }
void Controller::Head() { answer_method_not_allowed(writer()); }
void Controller::Patch() { answer_method_not_allowed(writer()); }
void Controller::Options() { answer_method_not_allowed(writer()); }

// Echoes the request line, then one line per field name as "Name: [v1 v2]". For example, two
// fields whose canonical names are both Accept, with values a and b, give the single line "Accept:
// [a b]".
void Controller::Trace() {
    const http::Request& req = ctx().request();
    // Field values grouped under their canonical names, in order of first arrival.
    std::vector<std::pair<std::string, std::vector<std::string_view>>> fields;
    for (const http::Field& f : req.fields) {
        std::string name = http::canonical_name(f.name);
        if (name == "Host") continue;  // the server hands Host over apart from the fields
        // A linear search keeps the order in which names first arrive, which a map keyed by name
        // would lose.
        auto it = std::find_if(fields.begin(), fields.end(),
                               [&](const auto& e) { return e.first == name; });
        if (it == fields.end()) {
            fields.emplace_back(std::move(name), std::vector<std::string_view>{});
            // emplace_back may invalidate earlier iterators, so it is pointed afresh at the entry
            // just added.
            it = fields.end() - 1;
        }
        it->second.push_back(f.value);
    }
    // HTTP/1.0 caches only know Pragma; treat it as the Cache-Control it stands for.
    auto has = [&](std::string_view n) {
        return std::any_of(fields.begin(), fields.end(), [&](const auto& e) { return e.first == n; });
    };
    if (!has("Cache-Control")) {
        auto pragma = std::find_if(fields.begin(), fields.end(),
                                   [](const auto& e) { return e.first == "Pragma"; });
        if (pragma != fields.end() && pragma->second.front() == "no-cache")
            fields.emplace_back("Cache-Control", std::vector<std::string_view>{"no-cache"});
    }

    std::string body = "\r\nTRACE " + req.target + " " + req.proto;
    for (const auto& [name, values] : fields) {
        body += "\r\n";
        body += name;
        body += ": [";
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i) body += ' ';
            body += values[i];
        }
        body += ']';
    }
    body += "\r\n";

    // The body is complete before the headers are set, so Content-Length matches what write()
    // sends.
    http::Fields& h = writer().header();
    h.set("Content-Type", "message/http");
    h.set("Content-Length", std::to_string(body.size()));
    h.set("Cache-Control", "no-cache, no-store, must-revalidate");
    writer().write(body);
}

// Entries added by map_handler are not consulted here, though run_handler does find them.
bool Controller::has_handler(std::string_view name) const {
    for (const auto& h : base_handlers())
        if (h.name == name) return true;
    return named_handlers().count(name) != 0;
}

// The instance table is searched first, so a map_handler entry overrides a named or base handler
// of the same name.
bool Controller::run_handler(std::string_view name) {
    if (auto it = handler_table_.find(name); it != handler_table_.end()) {
        it->second();
        return true;
    }
    const auto& own = named_handlers();
    if (auto it = own.find(name); it != own.end()) {
        it->second(*this);
        return true;
    }
    for (const auto& h : base_handlers())
        if (h.name == name) {
            h.run(*this);
            return true;
        }
    return false;
}

// insert_or_assign makes a second mapping of the same name replace the first.
void Controller::map_handler(std::string_view name, std::function<void()> handler) {
    handler_table_.insert_or_assign(std::string(name), std::move(handler));
}

std::string_view Controller::input(std::string_view name) { return ctx().param(name); }

// A missing parameter and an empty one both give def. For example, get_string("page", "1") with
// "page=" gives "1".
std::string Controller::get_string(std::string_view name, std::string_view def) {
    std::string_view v = input(name);
    return std::string(v.empty() ? def : v);
}

}  // namespace rookery::controller
