#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "rookery/session/store.hpp"

namespace rookery::session {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// What every provider is made from.
struct ProviderOptions {
    std::string config;                 // SessionProviderConfig, as the provider reads it
    std::chrono::seconds max_lifetime;  // a session unused this long has expired
    std::string cookie_name;            // SessionName
    Clock now = [] { return std::chrono::system_clock::now(); };
};

// A kind of session storage ("memory", "file", "cookie"). Called from every request
// task at once and from the sweep task; implementations lock what they share.
class Provider {
  public:
    virtual ~Provider() = default;

    // The session that presented names when the provider holds it and it has not
    // expired; otherwise a new, empty session under a new id (a client-chosen id is
    // never adopted). presented is whatever the client sent and may be anything.
    // Throws SessionError when no session can be had.
    virtual std::unique_ptr<Store> start(std::string_view presented) = 0;

    // Keeps what the request changed; called once, when the request ends. Throws
    // SessionError when that fails.
    virtual void release(Store& store) = 0;

    // Removes the expired sessions.
    virtual void sweep() = 0;

    // Reports whether the client carries the values themselves (the cookie provider),
    // so that the text it carries changes with them; otherwise it carries the id.
    virtual bool client_keeps_values() const { return false; }

    // The text the client carries for the store (cookie, header, query): its id, or
    // for the cookie provider the whole session, sealed.
    virtual std::string token(const Store& store) const { return store.id(); }
};

}  // namespace rookery::session
