/*
 * Builds the configuration page's rows from the settings record and hides secret values in them.
 * setting_rows() lists each setting with its group and key. It masks XSRFKey outright and passes
 * session and log option texts through mask_json_secrets(). That function parses a text only when
 * the text mentions a secret key, then walks the JSON with mask_in() and replaces the values of
 * secret keys. Keys are compared without case against secret_keys.
 */
#include "rookery/admin/listing.hpp"

#include <array>

namespace rookery::admin {
namespace {

using nlohmann::json;

// Kept in lower case because keys and texts are lowered before comparison; an entry with an
// upper-case letter would never match.
constexpr std::array<std::string_view, 3> secret_keys = {"password", "securitykey", "xsrfkey"};

// Lowers ASCII letters only, whatever the locale; every other byte passes unchanged.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// An exact match after lowering: "Password" matches, but "db_password" does not.
bool is_secret_key(std::string_view key) {
    const std::string k = lower(key);
    for (std::string_view s : secret_keys)
        if (k == s) return true;
    return false;
}

// A substring match, broader than is_secret_key: a text that contains "db_password" counts. It
// lets mask_json_secrets() skip parsing any text that cannot hold a secret key.
bool mentions_secret(std::string_view text) {
    const std::string t = lower(text);
    for (std::string_view s : secret_keys)
        if (t.find(s) != std::string::npos) return true;
    return false;
}

// Replaces the value of every secret key whatever its type, so an object under "password" becomes
// the mask string, and recurses into all other values. A string value is checked again as JSON
// text; its nested secrets are masked, and the value stays a string.
void mask_in(json& j) {
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (is_secret_key(it.key()))
                it.value() = std::string(mask);
            else
                mask_in(it.value());
        }
    } else if (j.is_array()) {
        for (json& e : j) mask_in(e);
    } else if (j.is_string()) {
        // "sessionConfig" may hold SessionProviderConfig, itself a JSON text.
        const std::string& text = j.get_ref<const std::string&>();
        if (mentions_secret(text)) j = mask_json_secrets(text);
    }
}

}  // namespace

std::string mask_json_secrets(std::string_view text) {
    if (!mentions_secret(text)) return std::string(text);
    // With allow_exceptions set to false, bad text yields a discarded value instead of an
    // exception.
    json j = json::parse(text, nullptr, false);
    // A text that mentions a key but is not an object or an array is masked whole, whether it is
    // bad JSON or a bare scalar. Example: "password=x" becomes the mask.
    if (j.is_discarded() || !(j.is_object() || j.is_array())) return std::string(mask);
    mask_in(j);
    // error_handler_t::replace turns invalid UTF-8 in strings into U+FFFD instead of throwing; the
    // output is compact, with no indentation.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Rows come out in the order of the add() calls below, and nlohmann's conversion for each field's
// type turns its value into json.
std::vector<SettingRow> setting_rows(const config::Settings& s, std::string_view config_session) {
    std::vector<SettingRow> rows;
    auto add = [&rows](std::string_view group, std::string_view key, json value) {
        rows.push_back({std::string(group), std::string(key), std::move(value)});
    };
    add("", "AppName", s.AppName);
    add("", "RunMode", s.RunMode);
    add("", "RouterCaseSensitive", s.RouterCaseSensitive);
    add("", "ServerName", s.ServerName);
    add("", "RecoverPanic", s.RecoverPanic);
    add("", "CopyRequestBody", s.CopyRequestBody);
    add("", "EnableGzip", s.EnableGzip);
    add("", "MaxMemory", s.MaxMemory);
    add("", "EnableErrorsShow", s.EnableErrorsShow);
    add("", "EnableErrorsRender", s.EnableErrorsRender);

    const config::ListenSettings& l = s.Listen;
    add("Listen", "Graceful", l.Graceful);
    add("Listen", "ServerTimeOut", l.ServerTimeOut);
    add("Listen", "ListenTCP4", l.ListenTCP4);
    add("Listen", "EnableHTTP", l.EnableHTTP);
    add("Listen", "HTTPAddr", l.HTTPAddr);
    add("Listen", "HTTPPort", l.HTTPPort);
    add("Listen", "AutoTLS", l.AutoTLS);
    add("Listen", "Domains", l.Domains);
    add("Listen", "TLSCacheDir", l.TLSCacheDir);
    add("Listen", "EnableHTTPS", l.EnableHTTPS);
    add("Listen", "EnableMutualHTTPS", l.EnableMutualHTTPS);
    add("Listen", "HTTPSAddr", l.HTTPSAddr);
    add("Listen", "HTTPSPort", l.HTTPSPort);
    add("Listen", "HTTPSCertFile", l.HTTPSCertFile);
    add("Listen", "HTTPSKeyFile", l.HTTPSKeyFile);
    add("Listen", "TrustCaFile", l.TrustCaFile);
    add("Listen", "EnableAdmin", l.EnableAdmin);
    add("Listen", "AdminAddr", l.AdminAddr);
    add("Listen", "AdminPort", l.AdminPort);
    add("Listen", "EnableFcgi", l.EnableFcgi);
    add("Listen", "EnableStdIo", l.EnableStdIo);

    const config::WebSettings& w = s.WebConfig;
    add("WebConfig", "AutoRender", w.AutoRender);
    add("WebConfig", "EnableDocs", w.EnableDocs);
    add("WebConfig", "FlashName", w.FlashName);
    add("WebConfig", "FlashSeparator", w.FlashSeparator);
    add("WebConfig", "DirectoryIndex", w.DirectoryIndex);
    add("WebConfig", "StaticDir", w.StaticDir);
    add("WebConfig", "StaticExtensionsToGzip", w.StaticExtensionsToGzip);
    add("WebConfig", "TemplateLeft", w.TemplateLeft);
    add("WebConfig", "TemplateRight", w.TemplateRight);
    add("WebConfig", "ViewsPath", w.ViewsPath);
    add("WebConfig", "EnableXSRF", w.EnableXSRF);
    // An empty key shows as empty, so the page still tells whether a key is set without revealing
    // it.
    add("WebConfig", "XSRFKey", w.XSRFKey.empty() ? std::string() : std::string(mask));
    add("WebConfig", "XSRFExpire", w.XSRFExpire);

    const config::SessionSettings& se = w.Session;
    add("Session", "SessionOn", se.SessionOn);
    add("Session", "SessionProvider", se.SessionProvider);
    add("Session", "SessionName", se.SessionName);
    add("Session", "SessionGCMaxLifetime", se.SessionGCMaxLifetime);
    add("Session", "SessionProviderConfig", mask_json_secrets(se.SessionProviderConfig));
    add("Session", "SessionCookieLifeTime", se.SessionCookieLifeTime);
    add("Session", "SessionAutoSetCookie", se.SessionAutoSetCookie);
    add("Session", "SessionDomain", se.SessionDomain);
    add("Session", "SessionDisableHTTPOnly", se.SessionDisableHTTPOnly);
    add("Session", "SessionEnableSidInHTTPHeader", se.SessionEnableSidInHTTPHeader);
    add("Session", "SessionNameInHTTPHeader", se.SessionNameInHTTPHeader);
    add("Session", "SessionEnableSidInURLQuery", se.SessionEnableSidInURLQuery);
    // sessionConfig appears only when the configuration file gave one.
    if (!config_session.empty()) add("Session", "sessionConfig", mask_json_secrets(config_session));

    const config::LogSettings& lg = s.Log;
    add("Log", "AccessLogs", lg.AccessLogs);
    add("Log", "EnableStaticLogs", lg.EnableStaticLogs);
    add("Log", "AccessLogsFormat", lg.AccessLogsFormat);
    add("Log", "FileLineNum", lg.FileLineNum);
    json outputs = json::object();
    // LogOutputs becomes a single JSON object keyed by output kind, and each options text is
    // masked on its own.
    for (const auto& [kind, options] : lg.Outputs) outputs[kind] = mask_json_secrets(options);
    add("Log", "LogOutputs", std::move(outputs));
    return rows;
}

}  // namespace rookery::admin
