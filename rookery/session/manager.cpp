/*
 * Connects requests to a provider. It finds the session text the client sent, asks the provider
 * for the store, and writes the cookie and header the client must send back. With providers whose
 * client keeps the values, the store's on_change hook republishes the sealed text after each
 * change the store reports. A background thread started by start_sweep() calls the provider's
 * sweep() once per lifetime until the destructor stops and joins it. make_manager() merges the
 * settings, picks the provider by name and checks the lifetime before anything is built.
 */
#include "rookery/session/manager.hpp"

#include <condition_variable>
#include <mutex>

#include "rookery/http/cookie.hpp"
#include "rookery/session/session_config.hpp"

namespace rookery::session {
namespace {

// The size of name=value that every browser keeps (RFC 6265 section 6.1).
constexpr std::size_t max_cookie_size = 4096;

}  // namespace

Manager::Manager(config::SessionSettings settings, std::unique_ptr<Provider> provider)
    : settings_(std::move(settings)), provider_(std::move(provider)) {}

Manager::~Manager() {
    // Stopped and joined before any member is destroyed, because the sweep thread reaches
    // provider_ through this.
    sweeper_.request_stop();
    if (sweeper_.joinable()) sweeper_.join();
}

std::unique_ptr<Store> Manager::start(const http::Request& request, std::string_view query_value,
                                      http::ResponseWriter& writer) {
    // The cookie value is kept apart from presented because publish() compares the token with it
    // to decide whether a cookie must be sent.
    const std::string_view from_cookie = http::cookie_value(request.fields, settings_.SessionName);
    std::string_view presented = from_cookie;
    if (presented.empty() && settings_.SessionEnableSidInHTTPHeader)
        presented = request.fields.get(settings_.SessionNameInHTTPHeader);
    // Precedence runs cookie, then header, then query; an empty value at one step falls through to
    // the next.
    if (presented.empty() && settings_.SessionEnableSidInURLQuery) presented = query_value;

    std::unique_ptr<Store> store = provider_->start(presented);
    // Published at once, so even a store that is never changed, such as a new session, gets its
    // token to the client.
    publish(*store, request.is_tls, from_cookie, writer);
    if (provider_->client_keeps_values())
        store->on_change = [this, &changed = *store, tls = request.is_tls, &writer] {
            publish(changed, tls, {}, writer);
        };
    return store;
}

void Manager::publish(const Store& store, bool tls, std::string_view cookie_sent,
                      http::ResponseWriter& writer) const {
    // Most requests present the id they hold: compared in place, nothing is copied.
    std::string sealed;
    if (provider_->client_keeps_values()) sealed = provider_->token(store);
    const std::string& token = provider_->client_keeps_values() ? sealed : store.id();
    // With SessionName "sid", a token of 4093 bytes gives 4093 + 3 + 1 = 4097 bytes, one over the
    // limit, and throws.
    const config::SessionSettings& s = settings_;
    // Browsers drop a larger cookie without a word, and the session with it: the
    // handler that grew it fails instead, where its log lines show it.
    if (token.size() + s.SessionName.size() + 1 > max_cookie_size)
        throw SessionError("session: the session cookie would be " +
                           std::to_string(token.size() + s.SessionName.size() + 1) +
                           " bytes, more than the 4096 a browser keeps");
    // A cookie goes out when the client lacks this token, or on every request when it has a
    // lifetime, so that its Max-Age restarts at each use.
    if (s.SessionAutoSetCookie && (token != cookie_sent || s.SessionCookieLifeTime > 0)) {
        http::SetCookie cookie;
        cookie.name = s.SessionName;
        cookie.value = token;
        cookie.max_age = s.SessionCookieLifeTime;
        cookie.domain = s.SessionDomain;
        cookie.http_only = !s.SessionDisableHTTPOnly;
        cookie.secure = tls;
        cookie.same_site = "Lax";
        http::set_cookie(writer.header(), cookie);
    }
    // The header carries the same token as the cookie and is set on every answer, whatever
    // SessionAutoSetCookie says.
    if (s.SessionEnableSidInHTTPHeader) writer.header().set(s.SessionNameInHTTPHeader, token);
}

void Manager::start_sweep() {
    const std::chrono::seconds interval(settings_.SessionGCMaxLifetime);
    sweeper_ = std::jthread([this, interval](std::stop_token stop) {
        // The mutex and condition variable exist only to sleep interruptibly: the predicate is
        // never true, so the wait ends on timeout or on a stop request.
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        while (!stop.stop_requested()) {
            wake.wait_for(lock, stop, interval, [] { return false; });
            // Checked again so that a stop which ends the wait does not start one more sweep.
            if (!stop.stop_requested()) provider_->sweep();
        }
    });
}

std::unique_ptr<Manager> make_manager(const ProviderKinds& kinds,
                                      const config::SessionSettings& base,
                                      std::string_view session_config, Clock now) {
    config::SessionSettings s =
        session_config.empty() ? base : apply_session_config(base, session_config);
    const ProviderFactory factory = kinds.find(s.SessionProvider);
    if (factory == nullptr)
        throw SessionError("session: unknown provider \"" + s.SessionProvider +
                           "\" (known: " + kinds.names() + ")");
    // A lifetime of 0 would expire every session at once and make the sweep spin.
    if (s.SessionGCMaxLifetime <= 0)
        throw SessionError("session: SessionGCMaxLifetime must be a positive number of seconds");
    // Fields in ProviderOptions' order: the config text, the lifetime and the cookie name. now
    // keeps its default system clock unless a clock was passed.
    ProviderOptions options{s.SessionProviderConfig, std::chrono::seconds(s.SessionGCMaxLifetime),
                            s.SessionName};
    if (now) options.now = std::move(now);
    return std::make_unique<Manager>(std::move(s), factory(options));
}

}  // namespace rookery::session
