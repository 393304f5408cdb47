#pragma once
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "rookery/config/settings.hpp"

namespace rookery::admin {

// One setting as the configuration page shows it: the group of the record it belongs
// to ("", "Listen", "WebConfig", "Session", "Log"), the name the configuration file
// sets it by, and its value (secrets already masked).
struct SettingRow {
    std::string group;
    std::string key;
    nlohmann::json value;
};

// One route of the route table.
struct RouteRow {
    std::string pattern;
    std::vector<std::string> methods;            // the methods it is entered for
    std::string controller;                      // the controller type name
    std::map<std::string, std::string> mapping;  // method (or "*") to handler name
};

// What stands in for a secret on the pages.
inline constexpr std::string_view mask = "******";

// Every setting of s, in the record's order; config_session is the configuration
// file's "sessionConfig" text, shown after the session group when not empty.
// Masked: XSRFKey; the values of "password", "securityKey" and "XSRFKey" keys
// (any case) inside LogOutputs options, SessionProviderConfig and sessionConfig.
std::vector<SettingRow> setting_rows(const config::Settings& s, std::string_view config_session);

// text with the value of every key named in keys (compared without case) masked,
// at any depth, also inside strings that themselves hold a JSON object. A text that
// is not JSON is masked whole when it mentions one of the keys, and kept otherwise:
// a secret is never shown on a guess about its syntax.
std::string mask_json_secrets(std::string_view text);

}  // namespace rookery::admin
