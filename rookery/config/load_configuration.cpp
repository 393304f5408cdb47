/*
 * Finds the configuration file from the run mode and the start-up directories, parses it into
 * app_config(), and copies its values into settings(). Assigner reads every member with its
 * current value as the default. The group functions run in a fixed order because reading RunMode
 * changes the section consulted by every later lookup. Three keys carry structured text that the
 * local parsers turn into maps and lists. Once the settings are assigned, the logger is reset and
 * output failures are written to standard error.
 */
#include "rookery/config/load_configuration.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "rookery/config/config_reader.hpp"
#include "rookery/config/config_store.hpp"
#include "rookery/config/settings.hpp"
#include "rookery/config/text.hpp"
#include "rookery/fmt/printf.hpp"
#include "rookery/log/logger.hpp"

namespace rookery::config {
namespace {

std::string run_mode_from_environment() {
    // An unset variable and an empty one both give the empty text, and callers treat the two
    // alike.
    const char* value = std::getenv(run_mode_variable);
    return value == nullptr ? std::string() : std::string(value);
}

bool path_exists(const std::string& path) {
    struct stat info {};
    // errno is examined only when stat failed, because of the short-circuit.
    return ::stat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// Every member is read with its current value as the default, so a key that is
// missing, empty or does not convert leaves it alone.
struct Assigner {
    // The store is held by reference, so it must outlive the Assigner.
    const ConfigStore& store;
    void text(const char* key, std::string& member) const {
        member = store.default_string(key, member);
    }
    void integer(const char* key, std::int64_t& member) const {
        member = store.default_int64(key, member);
    }
    void flag(const char* key, bool& member) const { member = store.default_bool(key, member); }
};

void assign_general(const Assigner& a, Settings& s) {
    // AppName is read before RunMode, under whatever mode settings() holds at that point (the
    // default "prod" after start_settings). A "dev::AppName" is therefore not consulted even when
    // the file sets RunMode to dev. RunMode itself is looked up under that same earlier mode.
    a.text("AppName", s.AppName);
    // From here on every lookup runs under the run mode just read.
    a.text("RunMode", s.RunMode);
    a.flag("RouterCaseSensitive", s.RouterCaseSensitive);
    a.text("ServerName", s.ServerName);
    a.flag("RecoverPanic", s.RecoverPanic);
    a.flag("CopyRequestBody", s.CopyRequestBody);
    a.flag("EnableGzip", s.EnableGzip);
    a.integer("MaxMemory", s.MaxMemory);
    a.flag("EnableErrorsShow", s.EnableErrorsShow);
    a.flag("EnableErrorsRender", s.EnableErrorsRender);
}

void assign_listen(const Assigner& a, ListenSettings& l) {
    a.flag("Graceful", l.Graceful);
    a.integer("ServerTimeOut", l.ServerTimeOut);
    a.flag("ListenTCP4", l.ListenTCP4);
    a.flag("EnableHTTP", l.EnableHTTP);
    a.text("HTTPAddr", l.HTTPAddr);
    a.integer("HTTPPort", l.HTTPPort);
    a.flag("AutoTLS", l.AutoTLS);
    a.text("TLSCacheDir", l.TLSCacheDir);
    a.flag("EnableHTTPS", l.EnableHTTPS);
    a.flag("EnableMutualHTTPS", l.EnableMutualHTTPS);
    a.text("HTTPSAddr", l.HTTPSAddr);
    a.integer("HTTPSPort", l.HTTPSPort);
    a.text("HTTPSCertFile", l.HTTPSCertFile);
    a.text("HTTPSKeyFile", l.HTTPSKeyFile);
    a.text("TrustCaFile", l.TrustCaFile);
    a.flag("EnableAdmin", l.EnableAdmin);
    a.text("AdminAddr", l.AdminAddr);
    a.integer("AdminPort", l.AdminPort);
    a.flag("EnableFcgi", l.EnableFcgi);
    a.flag("EnableStdIo", l.EnableStdIo);
}

void assign_web(const Assigner& a, WebSettings& w) {
    a.flag("AutoRender", w.AutoRender);
    a.flag("EnableDocs", w.EnableDocs);
    a.text("FlashName", w.FlashName);
    a.text("FlashSeparator", w.FlashSeparator);
    a.flag("DirectoryIndex", w.DirectoryIndex);
    a.text("TemplateLeft", w.TemplateLeft);
    a.text("TemplateRight", w.TemplateRight);
    a.text("ViewsPath", w.ViewsPath);
    a.flag("EnableXSRF", w.EnableXSRF);
    a.text("XSRFKey", w.XSRFKey);
    a.integer("XSRFExpire", w.XSRFExpire);
}

void assign_log(const Assigner& a, LogSettings& l) {
    a.flag("AccessLogs", l.AccessLogs);
    a.flag("EnableStaticLogs", l.EnableStaticLogs);
    a.text("AccessLogsFormat", l.AccessLogsFormat);
    a.flag("FileLineNum", l.FileLineNum);
}

void assign_session(const Assigner& a, SessionSettings& s) {
    a.flag("SessionOn", s.SessionOn);
    a.text("SessionProvider", s.SessionProvider);
    a.text("SessionName", s.SessionName);
    a.integer("SessionGCMaxLifetime", s.SessionGCMaxLifetime);
    a.text("SessionProviderConfig", s.SessionProviderConfig);
    a.integer("SessionCookieLifeTime", s.SessionCookieLifeTime);
    a.flag("SessionAutoSetCookie", s.SessionAutoSetCookie);
    a.text("SessionDomain", s.SessionDomain);
    a.flag("SessionDisableHTTPOnly", s.SessionDisableHTTPOnly);
    a.flag("SessionEnableSidInHTTPHeader", s.SessionEnableSidInHTTPHeader);
    a.text("SessionNameInHTTPHeader", s.SessionNameInHTTPHeader);
    a.flag("SessionEnableSidInURLQuery", s.SessionEnableSidInURLQuery);
}

// "static:public /img/:assets/img download" maps /static, /img and /download.
std::map<std::string, std::string> parse_static_dir(std::string_view value) {
    std::map<std::string, std::string> mapping;
    // The prefix is appended, not "/" + text: g++ -O3 warns falsely (-Wrestrict) on that.
    auto prefix = [](std::string_view path) {
        std::string out = "/";
        out.append(text::trim_char(path, '/'));
        return out;
    };
    // Entries are split on runs of ASCII or Unicode white space. Only the first colon separates,
    // so "a:b:c" maps "/a" to "b:c", and a later entry with the same prefix overwrites an earlier
    // one.
    for (const auto entry : text::fields(value)) {
        const auto colon = entry.find(':');
        if (colon == std::string_view::npos)
            mapping[prefix(entry)] = std::string(entry);
        else
            mapping[prefix(entry.substr(0, colon))] = std::string(entry.substr(colon + 1));
    }
    return mapping;
}

// "css, .js ,,html" gives .css, .js, .html.
std::vector<std::string> parse_extensions(std::string_view value) {
    std::vector<std::string> extensions;
    std::size_t pos = 0;
    for (;;) {
        const auto end = value.find(',', pos);
        // When no comma remains, end is npos and substr takes the rest. A trailing "," therefore
        // yields one more empty piece, which is dropped. Pieces keep their case.
        const auto piece =
            text::trim_space(value.substr(pos, end == std::string_view::npos ? end : end - pos));
        if (!piece.empty()) {
            // Appended, as above, not "." + piece.
            std::string extension = piece.front() == '.' ? "" : ".";
            extension.append(piece);
            extensions.push_back(std::move(extension));
        }
        if (end == std::string_view::npos) return extensions;
        pos = end + 1;
    }
}

// "console,;file,X" gives console with empty options and file with "X"; a
// piece without a comma names nothing.
std::map<std::string, std::string> parse_log_outputs(std::string_view value) {
    std::map<std::string, std::string> outputs;
    std::size_t pos = 0;
    for (;;) {
        const auto end = value.find(';', pos);
        // Pieces are not trimmed, so "console, x" stores key "console" with options " x". When a
        // kind repeats, the last one wins.
        const auto piece = value.substr(pos, end == std::string_view::npos ? end : end - pos);
        if (const auto comma = piece.find(','); comma != std::string_view::npos)
            outputs[std::string(piece.substr(0, comma))] = std::string(piece.substr(comma + 1));
        if (end == std::string_view::npos) return outputs;
        pos = end + 1;
    }
}

}  // namespace

// With ROOKERY_RUNMODE=dev and work_dir() "/srv/app", the first candidate is
// "/srv/app/conf/dev.app.conf". Before init_paths() has run both bases are empty, so the
// candidates become "/conf/...".
std::optional<std::string> find_config_file() {
    const std::string mode = run_mode_from_environment();
    const std::string name = mode.empty() ? "app.conf" : mode + ".app.conf";
    for (const std::string* base : {&work_dir(), &app_path()}) {
        std::string path = *base + "/conf/" + name;
        if (path_exists(path)) return path;
    }
    return std::nullopt;
}

void assign_settings(const ConfigStore& store) {
    Settings& s = settings();
    const Assigner a{store};
    assign_general(a, s);
    assign_listen(a, s.Listen);
    assign_web(a, s.WebConfig);
    assign_log(a, s.Log);
    assign_session(a, s.WebConfig.Session);

    // The environment value counts only for the lookups after this point, the special keys below.
    // The member groups above were read under the mode that settings() held while they ran.
    if (std::string mode = run_mode_from_environment(); !mode.empty()) {
        s.RunMode = std::move(mode);
    } else if (std::string mode_in_file = store.string("RunMode"); !mode_in_file.empty()) {
        s.RunMode = std::move(mode_in_file);
    }

    // A non-empty value replaces the whole default map. A file that lists only "download"
    // therefore loses "/static".
    if (const auto value = store.string("StaticDir"); !value.empty())
        s.WebConfig.StaticDir = parse_static_dir(value);
    if (const auto value = store.string("StaticExtensionsToGzip"); !value.empty()) {
        // If every piece is empty, as with ",,", the default list stays.
        if (auto extensions = parse_extensions(value); !extensions.empty())
            s.WebConfig.StaticExtensionsToGzip = std::move(extensions);
    }
    // This also replaces the default map whole, so a file naming only "file" drops "console".
    if (const auto value = store.string("LogOutputs"); !value.empty())
        s.Log.Outputs = parse_log_outputs(value);
}

void load_configuration() {
    const auto path = find_config_file();
    if (!path) return;
    // The file is parsed completely before replace(). A ConfigError thrown by the parse therefore
    // leaves both the store and settings() untouched.
    app_config().replace(parse_config_file(*path));
    assign_settings(app_config());
    (void)log::reset([](const log::OutputFailure& failure) {
        const std::string line = failure.kind + " with the config " + fmt::quote(failure.options) +
                                 " got err:" + failure.error + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    });
}

}  // namespace rookery::config
