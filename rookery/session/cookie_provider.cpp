/*
 * Keeps the whole session in a sealed cookie. start unseals and checks a presented token and falls
 * back to a new, empty session; token reseals the id, the current time and the values on each use.
 * Sealing binds "rookery session " plus the cookie name as additional data, so a token made for
 * one cookie name does not open under another.
 */
#include "rookery/session/cookie_provider.hpp"

#include <nlohmann/json.hpp>

#include "rookery/session/random.hpp"
#include "rookery/session/seal.hpp"
#include "rookery/session/snapshot_store.hpp"

namespace rookery::session {
namespace {

using TimePoint = std::chrono::system_clock::time_point;

Key key_from_config(const std::string& config) {
    // Parsed without exceptions: malformed text gives a discarded value, which is not an object
    // and so reaches the throw below.
    const auto j = nlohmann::json::parse(config, nullptr, false);
    if (j.is_object())
        for (const auto& [name, value] : j.items())
            if (name == "securityKey" && value.is_string())
                if (auto key = key_from_hex(value.get<std::string>())) return *key;
    throw SessionError(
        "session: the cookie provider needs SessionProviderConfig {\"securityKey\": \"<64 hex "
        "digits>\"}; there is no built-in key");
}

std::int64_t seconds_of(TimePoint t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

class CookieProvider : public Provider {
  public:
    explicit CookieProvider(const ProviderOptions& options)
        : key_(key_from_config(options.config)),
          aad_("rookery session " + options.cookie_name),
          lifetime_(options.max_lifetime),
          now_(options.now) {}

    std::unique_ptr<Store> start(std::string_view presented) override {
        if (!presented.empty())
            if (auto plain = unseal(key_, aad_, presented))
                if (auto store = open(*plain)) return store;
        // A missing, unsealable, malformed or expired token ends here. The session gets a fresh id
        // and the flag set to true; opened sessions have it false.
        return std::make_unique<SnapshotStore>(new_id(), true, Values{});
    }

    bool client_keeps_values() const override { return true; }

    // The cookie went out with the answer; the server keeps nothing.
    void release(Store&) override {}
    void sweep() override {}

    // Sealed anew each time, with the time of this use, so a session in use does not
    // expire.
    std::string token(const Store& store) const override {
        nlohmann::json j = {{"id", store.id()}, {"t", seconds_of(now_())}};
        nlohmann::json values = nlohmann::json::object();
        // The cast holds because start hands out only SnapshotStore objects. The plain text is
        // {"id": …, "t": seconds, "v": {name: value}}, the shape that open checks.
        for (const auto& [k, v] : static_cast<const SnapshotStore&>(store).values()) values[k] = v;
        j["v"] = std::move(values);
        return seal(key_, aad_, j.dump());
    }

  private:
    std::unique_ptr<Store> open(const std::string& plain) const {
        const auto j = nlohmann::json::parse(plain, nullptr, false);
        if (!j.is_object() || !j.contains("id") || !j["id"].is_string() || !j.contains("t") ||
            !j["t"].is_number_integer() || !j.contains("v") || !j["v"].is_object())
            return nullptr;
        const std::string id = j["id"].get<std::string>();
        if (!is_id(id)) return nullptr;
        const std::int64_t used = j["t"].get<std::int64_t>();
        // Age is counted from the last sealing: with a lifetime of 3600 s, a token sealed at
        // second 1000 is refused from second 4600 on.
        if (seconds_of(now_()) - used >= lifetime_.count()) return nullptr;
        Values values;
        for (const auto& [k, v] : j["v"].items()) {
            // A single value that is not a string rejects the whole token, not just that value.
            if (!v.is_string()) return nullptr;
            values.emplace(k, v.get<std::string>());
        }
        return std::make_unique<SnapshotStore>(id, false, std::move(values));
    }

    Key key_;
    std::string aad_;
    std::chrono::seconds lifetime_;
    Clock now_;
};

}  // namespace

std::unique_ptr<Provider> make_cookie_provider(const ProviderOptions& options) {
    return std::make_unique<CookieProvider>(options);
}

}  // namespace rookery::session
