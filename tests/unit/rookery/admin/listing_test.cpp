/*
 * Checks the admin listing's secret masking. mask_json_secrets is tried on loose text and on
 * nested JSON, and setting_rows is tried on the group/key/value rows it builds from a Settings
 * value plus a separate session configuration text. The row test joins every row into one text, so
 * a secret that leaked into any row would be found, not only one in its expected field.
 */
#include "rookery/admin/listing.hpp"

#include <gtest/gtest.h>

namespace rookery::admin {
namespace {

// Key matching ignores case, as the SECURITYKEY and Password cases show. A non-string value such
// as 3 is replaced by the masked string too, and a JSON string that itself holds JSON is masked
// inside that inner text.
TEST(MaskJsonSecrets, SecretValuesAreMaskedWhereverTheyStand) {
    struct Case {
        std::string_view text, want;
    };
    const Case cases[] = {
        {"", ""},
        {"/var/lib/sessions", "/var/lib/sessions"},
        {R"({"securityKey":"00ff"})", R"({"securityKey":"******"})"},
        {R"({"SECURITYKEY":"00ff","x":1})", R"({"SECURITYKEY":"******","x":1})"},
        {R"({"host":"m:25","password":"hunter2"})", R"({"host":"m:25","password":"******"})"},
        {R"({"a":{"Password":3}})", R"({"a":{"Password":"******"}})"},
        // sessionConfig holding SessionProviderConfig, itself JSON text.
        {R"({"SessionProviderConfig":"{\"securityKey\":\"00ff\"}"})",
         R"({"SessionProviderConfig":"{\"securityKey\":\"******\"}"})"},
        // Not JSON, yet it names a secret: nothing of it is shown.
        {R"({"password":"unterminated)", "******"},
        {"password=hunter2", "******"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(mask_json_secrets(c.text), c.want);
    }
}

// The second argument of setting_rows is a session configuration of its own, apart from
// s.WebConfig.Session.SessionProviderConfig, and a secret in either must stay hidden.
TEST(SettingRows, SecretsAreMaskedAndEverythingElseShown) {
    config::Settings s = config::build_defaults();
    s.WebConfig.XSRFKey = "xsrf-secret-value";
    s.WebConfig.Session.SessionProviderConfig = R"({"securityKey":"cookie-secret-value"})";
    s.Log.Outputs["smtp"] = R"({"username":"u","password":"smtp-secret-value"})";
    s.Listen.AdminPort = 9999;
    const auto rows =
        setting_rows(s, R"({"SessionProviderConfig":"{\"securityKey\":\"config-secret\"}"})");

    std::string all;
    // value.dump() renders JSON, so string values appear in quotes and nested quotes appear
    // escaped. That is why the username check searches for \"username\".
    for (const SettingRow& r : rows) all += r.group + "." + r.key + "=" + r.value.dump() + "\n";
    for (const char* secret :
         {"xsrf-secret-value", "cookie-secret-value", "smtp-secret-value", "config-secret"})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in\n" << all;
    EXPECT_NE(all.find("WebConfig.XSRFKey=\"******\""), std::string::npos) << all;
    EXPECT_NE(all.find("Listen.AdminPort=9999"), std::string::npos) << all;
    // Nothing here sets EnableAdmin, so false is the value build_defaults gives it.
    EXPECT_NE(all.find("Listen.EnableAdmin=false"), std::string::npos) << all;
    EXPECT_NE(all.find("Session.sessionConfig="), std::string::npos) << all;
    EXPECT_NE(all.find(R"(WebConfig.StaticDir={"/static":"static"})"), std::string::npos) << all;
    // Within the smtp output only the password is masked; its other fields stay readable.
    EXPECT_NE(all.find(R"(\"username\":\"u\")"), std::string::npos) << all;
}

// With an empty session configuration text no sessionConfig row appears at all, and an XSRF key
// left unset shows as empty text rather than as the mask.
TEST(SettingRows, AnUnsetXsrfKeyShowsEmptyAndNoSessionConfigRowWithoutTheKey) {
    const auto rows = setting_rows(config::build_defaults(), "");
    for (const SettingRow& r : rows) {
        if (r.key == "XSRFKey") {
            EXPECT_EQ(r.value, "");
        }
        EXPECT_NE(r.key, "sessionConfig");
    }
}

}  // namespace
}  // namespace rookery::admin
