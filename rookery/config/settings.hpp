#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace rookery::config {

// The framework's switches, names, numbers and paths. Members carry the names
// under which the configuration file sets them (matched without regard to case),
// in the order in which load_configuration() assigns them.

struct ListenSettings {
    bool Graceful = false;
    std::int64_t ServerTimeOut = 0;  // seconds; 0 means no time-out
    bool ListenTCP4 = false;
    bool EnableHTTP = true;
    std::string HTTPAddr;  // empty: all interfaces
    std::int64_t HTTPPort = 8080;
    bool AutoTLS = false;
    std::vector<std::string> Domains;  // host names for automatic certificates; no key
    std::string TLSCacheDir = ".";
    bool EnableHTTPS = false;
    bool EnableMutualHTTPS = false;
    std::string HTTPSAddr;
    std::int64_t HTTPSPort = 10443;
    std::string HTTPSCertFile;
    std::string HTTPSKeyFile;
    std::string TrustCaFile;
    bool EnableAdmin = false;
    std::string AdminAddr;
    std::int64_t AdminPort = 8088;
    bool EnableFcgi = false;
    bool EnableStdIo = false;
};

struct SessionSettings {
    bool SessionOn = false;
    std::string SessionProvider = "memory";
    std::string SessionName = "rookerysessionID";
    std::int64_t SessionGCMaxLifetime = 3600;
    std::string SessionProviderConfig;
    std::int64_t SessionCookieLifeTime = 0;
    bool SessionAutoSetCookie = true;
    std::string SessionDomain;
    bool SessionDisableHTTPOnly = false;
    bool SessionEnableSidInHTTPHeader = false;
    std::string SessionNameInHTTPHeader = "Rookerysessionid";
    bool SessionEnableSidInURLQuery = false;
};

struct WebSettings {
    bool AutoRender = true;
    bool EnableDocs = false;
    std::string FlashName = "ROOKERY_FLASH";
    std::string FlashSeparator = "ROOKERYFLASH";
    bool DirectoryIndex = false;
    // The static mapping: URL prefix ("/static") to directory ("static").
    // Set from the file by the special key "StaticDir".
    std::map<std::string, std::string> StaticDir = {{"/static", "static"}};
    // Set from the file by the special key "StaticExtensionsToGzip".
    std::vector<std::string> StaticExtensionsToGzip = {".css", ".js"};
    std::string TemplateLeft = "{{";
    std::string TemplateRight = "}}";
    std::string ViewsPath = "views";
    bool EnableXSRF = false;
    std::string XSRFKey;  // no built-in key: a deployment sets its own
    std::int64_t XSRFExpire = 0;
    SessionSettings Session;
};

struct LogSettings {
    bool AccessLogs = false;
    bool EnableStaticLogs = false;
    std::string AccessLogsFormat = "APACHE_FORMAT";
    bool FileLineNum = true;
    // Logger outputs: output kind name to options text. Set from the file by the
    // special key "LogOutputs".
    std::map<std::string, std::string> Outputs = {{"console", ""}};
};

// The request guard is not a member: the application owns it.
struct Settings {
    std::string AppName = "rookery";
    std::string RunMode = "prod";
    bool RouterCaseSensitive = true;
    std::string ServerName = "rookeryServer:1.0.0";
    bool RecoverPanic = true;
    bool CopyRequestBody = false;
    bool EnableGzip = false;
    std::int64_t MaxMemory = 64 << 20;
    bool EnableErrorsShow = true;
    bool EnableErrorsRender = true;
    ListenSettings Listen;
    WebSettings WebConfig;
    LogSettings Log;

    // Reports whether the development behaviour is on: RunMode is exactly "dev".
    // Any other value, "Dev" included, behaves as production.
    bool is_dev() const { return RunMode == "dev"; }
};

// Returns a new record holding exactly the defaults.
Settings build_defaults();

// The one process-wide record. Start-up fills it (build_defaults(), then
// load_configuration()) on the start-up thread before any other thread exists;
// afterwards every thread reads it without locks and nothing writes it.
Settings& settings();

// The settings step of start-up: resets settings() to build_defaults(), then
// runs init_paths(argv0). Throws what init_paths() throws.
void start_settings(std::string_view argv0);

// Works out the application path (the directory part of argv0 made absolute
// against the working directory) and then reads the working directory, once,
// during start-up. An empty argv0 (a command line without any word) takes the
// directory of the program's own file. Throws ConfigError with the operating
// system's text when either cannot be determined.
void init_paths(std::string_view argv0);

// The values init_paths() computed; empty before it ran. Read-only afterwards.
const std::string& app_path();
const std::string& work_dir();

}  // namespace rookery::config
