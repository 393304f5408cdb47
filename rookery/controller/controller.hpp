#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "rookery/context/context.hpp"
#include "rookery/xsrf/xsrf.hpp"

namespace rookery::controller {

class Controller;

// A handler reachable by name through a method mapping ("get:Get;post:Post").
using Handler = void (*)(Controller&);

// The base every page controller derives from. A page controller adds handlers by
// overriding the eight HTTP-method handlers and, for other names, by listing them in
// named_handlers(). The route table keeps one instance per route as the prototype and
// makes a fresh copy of it for every request (clone()), so instances are never shared
// between requests or tasks.
class Controller {
public:
    virtual ~Controller() = default;

    // A fresh instance of the same page controller type, copied from this one.
    virtual std::unique_ptr<Controller> clone() const = 0;

    // The page controller's type name as the program shows and matches it
    // ("MainController"): default template names and endpoints are built from it.
    virtual std::string_view type_name() const = 0;

    // Handlers the page controller declares by name beyond the base's, e.g.
    // {"Serve", [](Controller& c) { static_cast<My&>(c).Serve(); }}. A mapping naming a
    // handler that neither this table nor the base has fails registration.
    virtual const std::map<std::string, Handler, std::less<>>& named_handlers() const;

    // Sets what dispatch hands every instance before its handler runs.
    void init(context::Context& ctx, std::string_view controller_type,
              std::string_view handler_name);

    // The steps dispatch runs around the handler; the defaults do nothing.
    virtual void Prepare() {}
    // With "EnableXSRF" on, dispatch runs these two after Prepare(): XSRFToken()
    // gives the request its token (the signed "_xsrf" cookie, "xsrf_token" and
    // "xsrfdata" in the data map) and returns it; CheckXSRF() refuses a POST, PUT,
    // PATCH or DELETE without the token (failure "422") or with a wrong one ("417").
    virtual std::string XSRFToken();
    virtual void CheckXSRF();
    virtual void URLMapping() {}
    virtual void Finish() {}

    // The eight HTTP-method handlers. The defaults answer 405 with a one-line text,
    // and TRACE with an echo of the request.
    virtual void Get();
    virtual void Post();
    virtual void Delete();
    virtual void Put();
    virtual void Head();
    virtual void Patch();
    virtual void Options();
    virtual void Trace();

    // Reports whether name is a handler this instance can run by name: one of the
    // base's handlers or one of named_handlers().
    bool has_handler(std::string_view name) const;
    // Runs the handler of exactly that name; returns false when there is none.
    bool run_handler(std::string_view name);

    // Adds a handler for this instance only (the URL mapping step may use it).
    void map_handler(std::string_view name, std::function<void()> handler);

    // The request parameter of that name (route parameter, else form), or empty.
    std::string_view input(std::string_view name);
    // The parameter's value when it is not empty, else def.
    std::string get_string(std::string_view name, std::string_view def = {});

    context::Context& ctx() { return *ctx_; }
    // The request's session; null when "SessionOn" is off.
    session::Store* session() { return ctx_->session.get(); }
    // The XSRF settings that XSRFToken() and CheckXSRF() use; dispatch sets them.
    void set_xsrf(const xsrf::Options& options) { xsrf_ = &options; }
    context::DataMap& data() { return ctx_->data(); }
    http::ResponseWriter& writer() { return ctx_->writer(); }

    const std::string& controller_type() const { return controller_type_; }
    const std::string& handler_name() const { return handler_name_; }

    // The template to render after the handler; empty means the default name.
    std::string TplName;
    std::string TplExt = "tpl";
    bool EnableRender = true;

private:
    context::Context* ctx_ = nullptr;
    const xsrf::Options* xsrf_ = nullptr;
    std::string controller_type_;
    std::string handler_name_;
    std::map<std::string, std::function<void()>, std::less<>> handler_table_;
};

}  // namespace rookery::controller
