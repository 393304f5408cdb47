/*
 * Tests for the Settings defaults, the is_dev check, and the application and working paths that
 * init_paths and start_settings set. The defaults test spells out the members of each group, so a
 * change to any of those defaults shows up here. The path tests run in the process's real working
 * directory, and one of them enters a directory and removes it to make init_paths fail.
 */
#include "rookery/config/settings.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "rookery/config/config_error.hpp"

namespace rookery::config {
namespace {

TEST(Settings, DefaultsOfEveryGroup) {
    const Settings s = build_defaults();
    EXPECT_EQ(s.AppName, "rookery");
    EXPECT_EQ(s.RunMode, "prod");
    EXPECT_TRUE(s.RouterCaseSensitive);
    EXPECT_EQ(s.ServerName, "rookeryServer:1.0.0");
    EXPECT_TRUE(s.RecoverPanic);
    EXPECT_FALSE(s.CopyRequestBody);
    EXPECT_FALSE(s.EnableGzip);
    EXPECT_EQ(s.MaxMemory, 67108864);
    EXPECT_TRUE(s.EnableErrorsShow);
    EXPECT_TRUE(s.EnableErrorsRender);

    EXPECT_FALSE(s.Listen.Graceful);
    EXPECT_EQ(s.Listen.ServerTimeOut, 0);
    EXPECT_TRUE(s.Listen.EnableHTTP);
    EXPECT_EQ(s.Listen.HTTPAddr, "");
    EXPECT_EQ(s.Listen.HTTPPort, 8080);
    EXPECT_TRUE(s.Listen.Domains.empty());
    EXPECT_EQ(s.Listen.TLSCacheDir, ".");
    EXPECT_EQ(s.Listen.HTTPSPort, 10443);
    EXPECT_FALSE(s.Listen.EnableAdmin);
    EXPECT_EQ(s.Listen.AdminPort, 8088);

    EXPECT_TRUE(s.WebConfig.AutoRender);
    EXPECT_EQ(s.WebConfig.FlashName, "ROOKERY_FLASH");
    EXPECT_EQ(s.WebConfig.FlashSeparator, "ROOKERYFLASH");
    EXPECT_EQ(s.WebConfig.StaticDir, (std::map<std::string, std::string>{{"/static", "static"}}));
    EXPECT_EQ(s.WebConfig.StaticExtensionsToGzip, (std::vector<std::string>{".css", ".js"}));
    EXPECT_EQ(s.WebConfig.TemplateLeft, "{{");
    EXPECT_EQ(s.WebConfig.TemplateRight, "}}");
    EXPECT_EQ(s.WebConfig.ViewsPath, "views");
    EXPECT_EQ(s.WebConfig.XSRFKey, "");
    EXPECT_EQ(s.WebConfig.XSRFExpire, 0);

    EXPECT_FALSE(s.WebConfig.Session.SessionOn);
    EXPECT_EQ(s.WebConfig.Session.SessionProvider, "memory");
    EXPECT_EQ(s.WebConfig.Session.SessionName, "rookerysessionID");
    EXPECT_EQ(s.WebConfig.Session.SessionGCMaxLifetime, 3600);
    EXPECT_TRUE(s.WebConfig.Session.SessionAutoSetCookie);
    EXPECT_EQ(s.WebConfig.Session.SessionNameInHTTPHeader, "Rookerysessionid");

    EXPECT_FALSE(s.Log.AccessLogs);
    EXPECT_FALSE(s.Log.EnableStaticLogs);
    EXPECT_EQ(s.Log.AccessLogsFormat, "APACHE_FORMAT");
    EXPECT_TRUE(s.Log.FileLineNum);
    EXPECT_EQ(s.Log.Outputs, (std::map<std::string, std::string>{{"console", ""}}));
}

// is_dev compares RunMode with "dev" exactly: other casings, a trailing space, an empty value and
// longer words are all false.
TEST(Settings, OnlyExactlyDevIsDevelopment) {
    Settings s = build_defaults();
    for (const char* mode : {"prod", "Dev", "DEV", "dev ", "", "development"}) {
        SCOPED_TRACE(mode);
        s.RunMode = mode;
        EXPECT_FALSE(s.is_dev());
    }
    s.RunMode = "dev";
    EXPECT_TRUE(s.is_dev());
}

// app_path is the directory of the command-line word, made absolute against the working directory
// and cleaned of '.', '..' and doubled slashes. A bare name gives the working directory, and a
// file at the root gives "/". work_dir is the working directory in every case.
TEST(Settings, ApplicationPathIsTheProgramDirectoryMadeAbsolute) {
    const std::string cwd = std::filesystem::current_path().string();
    const std::pair<const char*, std::string> cases[] = {
        {"corvane", cwd},
        {"./corvane", cwd},
        {"bin/corvane", cwd + "/bin"},
        {"a/../b//c/./corvane", cwd + "/b/c"},
        {"/usr/local/bin/corvane", "/usr/local/bin"},
        {"/corvane", "/"},
    };
    for (const auto& [argv0, expected] : cases) {
        SCOPED_TRACE(argv0);
        init_paths(argv0);
        EXPECT_EQ(app_path(), expected);
        EXPECT_EQ(work_dir(), cwd);
    }
    // No command-line word: the directory of the program's own file.
    init_paths("");
    // With an empty word, the path is checked against the Linux /proc/self/exe link.
    EXPECT_EQ(app_path(), std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
}

// Entering a fresh directory and then removing it leaves the process without a working directory,
// so init_paths throws a ConfigError that carries only the system's error text.
TEST(Settings, VanishedWorkingDirectoryEndsWithTheSystemText) {
    const std::string cwd = std::filesystem::current_path().string();
    std::string pattern = "/tmp/rookery-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    ASSERT_EQ(::chdir(pattern.c_str()), 0);
    ASSERT_EQ(::rmdir(pattern.c_str()), 0);
    try {
        init_paths("corvane");
        ADD_FAILURE() << "accepted";
    } catch (const ConfigError& e) {
        EXPECT_STREQ(e.what(), "No such file or directory");
    }
    // Returns to the saved directory so that later tests have a working directory again.
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
}

// start_settings resets the global settings to their defaults, undoing the changed port.
TEST(Settings, StartSettingsPutsBackTheDefaults) {
    settings().Listen.HTTPPort = 1;
    start_settings("corvane");
    EXPECT_EQ(settings().Listen.HTTPPort, 8080);
}

}  // namespace
}  // namespace rookery::config
