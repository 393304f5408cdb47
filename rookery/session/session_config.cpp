#include "rookery/session/session_config.hpp"

#include <nlohmann/json.hpp>

#include "rookery/config/text.hpp"
#include "rookery/session/store.hpp"

namespace rookery::session {
namespace {

[[noreturn]] void wrong_type(const std::string& key, std::string_view type) {
    throw SessionError("session: sessionConfig: \"" + key + "\" is not " + std::string(type));
}

struct Assigner {
    const std::string& key;  // as written in the JSON text
    const nlohmann::json& value;
    std::string lowered;

    bool is(std::string_view name) const { return lowered == config::text::lower(name); }
    void flag(bool& member) const {
        if (!value.is_boolean()) wrong_type(key, "a boolean");
        member = value.get<bool>();
    }
    void integer(std::int64_t& member) const {
        if (!value.is_number_integer() ||
            (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX))
            wrong_type(key, "an integer");
        member = value.get<std::int64_t>();
    }
    void text(std::string& member) const {
        if (!value.is_string()) wrong_type(key, "a text");
        member = value.get<std::string>();
    }
};

}  // namespace

config::SessionSettings apply_session_config(config::SessionSettings s, std::string_view text) {
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) throw SessionError("session: sessionConfig is not a JSON object");
    for (const auto& [key, value] : j.items()) {
        const Assigner a{key, value, config::text::lower(key)};
        if (a.is("SessionOn")) a.flag(s.SessionOn);
        else if (a.is("SessionProvider")) a.text(s.SessionProvider);
        else if (a.is("SessionName")) a.text(s.SessionName);
        else if (a.is("SessionGCMaxLifetime")) a.integer(s.SessionGCMaxLifetime);
        else if (a.is("SessionProviderConfig")) {
            if (value.is_object()) s.SessionProviderConfig = value.dump();
            else a.text(s.SessionProviderConfig);
        }
        else if (a.is("SessionCookieLifeTime")) a.integer(s.SessionCookieLifeTime);
        else if (a.is("SessionAutoSetCookie")) a.flag(s.SessionAutoSetCookie);
        else if (a.is("SessionDomain")) a.text(s.SessionDomain);
        else if (a.is("SessionDisableHTTPOnly")) a.flag(s.SessionDisableHTTPOnly);
        else if (a.is("SessionEnableSidInHTTPHeader")) a.flag(s.SessionEnableSidInHTTPHeader);
        else if (a.is("SessionNameInHTTPHeader")) a.text(s.SessionNameInHTTPHeader);
        else if (a.is("SessionEnableSidInURLQuery")) a.flag(s.SessionEnableSidInURLQuery);
    }
    return s;
}

}  // namespace rookery::session
