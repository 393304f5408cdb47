#pragma once
#include <memory>
#include <string_view>
#include <thread>

#include "rookery/config/settings.hpp"
#include "rookery/http/request.hpp"
#include "rookery/http/response_writer.hpp"
#include "rookery/session/provider.hpp"
#include "rookery/session/provider_kinds.hpp"

namespace rookery::session {

// Hands every request its session and keeps it when the request ends; owns the
// provider and the sweep task. start() and release() are called from every request
// task at once.
class Manager {
  public:
    Manager(config::SessionSettings settings, std::unique_ptr<Provider> provider);
    ~Manager();  // stops the sweep task
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // The request's session. The client's session text is taken from the cookie
    // "SessionName", else, with SessionEnableSidInHTTPHeader, from the request header
    // "SessionNameInHTTPHeader", else, with SessionEnableSidInURLQuery, from
    // query_value (the URL query's parameter "SessionName", which the caller decoded).
    // The answer gets the session cookie (with SessionAutoSetCookie, when the client's
    // cookie does not already hold the session, or to renew a cookie with a lifetime)
    // and, with SessionEnableSidInHTTPHeader, the header. The cookie is Secure over
    // TLS. The store lives for the request and refers to writer. Throws SessionError;
    // with the cookie provider, the store's set() throws it too when the session would
    // no longer fit in a cookie of 4096 bytes.
    std::unique_ptr<Store> start(const http::Request& request, std::string_view query_value,
                                 http::ResponseWriter& writer);

    // Keeps what the request changed. Throws SessionError.
    void release(Store& store) { provider_->release(store); }

    // Starts the background task that removes expired sessions every
    // SessionGCMaxLifetime seconds.
    void start_sweep();

    const config::SessionSettings& settings() const { return settings_; }
    Provider& provider() { return *provider_; }

  private:
    void publish(const Store& store, bool tls, std::string_view cookie_sent,
                 http::ResponseWriter& writer) const;

    config::SessionSettings settings_;
    std::unique_ptr<Provider> provider_;
    std::jthread sweeper_;
};

// The manager that the session settings ask for, with the JSON text of
// "sessionConfig" laid over them when it is not empty. Throws SessionError for a
// sessionConfig that cannot be read, an unknown provider, a lifetime that is not
// positive, or a provider that cannot be set up.
std::unique_ptr<Manager> make_manager(const ProviderKinds& kinds,
                                      const config::SessionSettings& settings,
                                      std::string_view session_config, Clock now = {});

}  // namespace rookery::session
