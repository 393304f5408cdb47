#pragma once
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace rookery::session {

// The values of one session: texts under text keys.
using Values = std::map<std::string, std::string, std::less<>>;

// A session that cannot be started or saved (an unwritable session directory, a
// failing random source), or a session set-up that cannot work. The text names the
// operation and the platform's reason; it goes to the log, never to a client.
class SessionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The session of one request, as the manager hands it out when the request starts
// and saves it when the request ends. Handlers reach it through the request context
// and the controller base. Used by one request on one task. Several requests of the
// same client may hold stores of the same session at once: with the memory and file
// providers what each of them changes is merged into the kept session key by key; with
// the cookie provider each answer carries its own copy and the client keeps the last.
class Store {
  public:
    Store(std::string id, bool is_new) : id_(std::move(id)), new_(is_new) {}
    virtual ~Store() = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // The session id: 32 hex digits, issued by the server.
    const std::string& id() const { return id_; }
    // Reports whether this request was given a new session (the client presented no
    // session that the store holds).
    bool is_new() const { return new_; }

    // The value under key, or nothing.
    virtual std::optional<std::string> get(std::string_view key) const = 0;
    virtual void set(std::string_view key, std::string_view value) = 0;
    // Removes the key.
    virtual void erase(std::string_view key) = 0;
    // Removes every key; the id stays.
    virtual void flush() = 0;

    // Called after each change; the manager uses it where the client carries the
    // values (the cookie provider), so that the answer holds the latest of them.
    std::function<void()> on_change;

  protected:
    void changed() {
        if (on_change) on_change();
    }

  private:
    std::string id_;
    bool new_;
};

}  // namespace rookery::session
