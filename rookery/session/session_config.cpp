/*
 * Lays a JSON object over a copy of the session settings. Each key of the object is lowered and
 * compared with the lowered names in the keys table, and the matching entry's member pointer
 * picks, through std::visit, the assign overload for that member's type. Each overload checks the
 * JSON type before writing, so a bad value throws SessionError naming only the key and the
 * expected type. Since settings arrive by value, a throw leaves the caller's settings untouched
 * even when earlier keys were already written into the copy.
 */
#include "rookery/session/session_config.hpp"

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <variant>

#include "rookery/config/text.hpp"
#include "rookery/session/store.hpp"

namespace rookery::session {
namespace {

using config::SessionSettings;
using Member = std::variant<bool SessionSettings::*, std::int64_t SessionSettings::*,
                            std::string SessionSettings::*>;

struct Key {
    std::string_view name;
    Member member;
};

// One entry per setting the JSON may set; a key whose lowered name matches none of these is
// skipped like any unknown key.
const std::array<Key, 12> keys{{
    {"SessionOn", &SessionSettings::SessionOn},
    {"SessionProvider", &SessionSettings::SessionProvider},
    {"SessionName", &SessionSettings::SessionName},
    {"SessionGCMaxLifetime", &SessionSettings::SessionGCMaxLifetime},
    {"SessionProviderConfig", &SessionSettings::SessionProviderConfig},
    {"SessionCookieLifeTime", &SessionSettings::SessionCookieLifeTime},
    {"SessionAutoSetCookie", &SessionSettings::SessionAutoSetCookie},
    {"SessionDomain", &SessionSettings::SessionDomain},
    {"SessionDisableHTTPOnly", &SessionSettings::SessionDisableHTTPOnly},
    {"SessionEnableSidInHTTPHeader", &SessionSettings::SessionEnableSidInHTTPHeader},
    {"SessionNameInHTTPHeader", &SessionSettings::SessionNameInHTTPHeader},
    {"SessionEnableSidInURLQuery", &SessionSettings::SessionEnableSidInURLQuery},
}};

[[noreturn]] void wrong_type(const std::string& key, std::string_view type) {
    throw SessionError("session: sessionConfig: \"" + key + "\" is not " + std::string(type));
}

void assign(SessionSettings& s, bool SessionSettings::*m, const std::string& key,
            const nlohmann::json& v) {
    if (!v.is_boolean()) wrong_type(key, "a boolean");
    s.*m = v.get<bool>();
}

void assign(SessionSettings& s, std::int64_t SessionSettings::*m, const std::string& key,
            const nlohmann::json& v) {
    // Integers only: a float such as 3.5 fails is_number_integer, and an unsigned value above
    // INT64_MAX, such as 2^63, would not fit the member, so both throw.
    if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX))
        wrong_type(key, "an integer");
    s.*m = v.get<std::int64_t>();
}

void assign(SessionSettings& s, std::string SessionSettings::*m, const std::string& key,
            const nlohmann::json& v) {
    // The provider's configuration is JSON itself and may be written as an object.
    if (m == &SessionSettings::SessionProviderConfig && v.is_object()) {
        // Stored as serialized JSON text, so an object and a string holding JSON both end up as
        // text in the same member.
        s.*m = v.dump();
        return;
    }
    if (!v.is_string()) wrong_type(key, "a text");
    s.*m = v.get<std::string>();
}

}  // namespace

SessionSettings apply_session_config(SessionSettings s, std::string_view text) {
    // With exceptions off, a parse error yields a discarded value instead of throwing, so
    // malformed text falls through to the not-an-object error below.
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) throw SessionError("session: sessionConfig is not a JSON object");
    for (const auto& item : j.items()) {
        // Named, not a structured binding: clang 14 lets no lambda capture one.
        const std::string& key = item.key();
        const nlohmann::json& value = item.value();
        const std::string lowered = config::text::lower(key);
        // There is no break after a match, but the table's names lower to distinct texts, so at
        // most one entry is assigned per key.
        for (const Key& k : keys)
            if (lowered == config::text::lower(k.name))
                std::visit([&](auto member) { assign(s, member, key, value); }, k.member);
    }
    return s;
}

}  // namespace rookery::session
