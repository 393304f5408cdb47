/*
 * Tests for load_configuration, which finds an app.conf file, reads it into app_config() and
 * copies known keys onto the global settings() and the logger's outputs. The fixture runs each
 * test in a fresh working directory, with the program file placed in a separate temporary
 * directory, the run-mode variable unset, the defaults restored and console output captured. Tests
 * write conf files through assign() and then check which settings changed, which kept their
 * defaults and what standard error reported. Several tests show that a RunMode found in the file
 * changes the section from which later members are read.
 */
#include "rookery/config/load_configuration.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "rookery/config/config_store.hpp"
#include "rookery/config/settings.hpp"
#include "rookery/log/console_output.hpp"
#include "rookery/log/logger.hpp"
#include "rookery/log/outputs/register.hpp"
#include "tests/unit/rookery/config/temp_dir.hpp"

namespace rookery::config {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Gathers every line the logger writes to its console, so that tests can search the output.
class CaptureSink : public log::LineSink {
  public:
    void write_line(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

// Runs each test in a fresh working directory, with the program file in a
// directory of its own, the defaults in place and the logger's console
// pointed at a capture.
class LoadConfigurationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char buffer[4096];
        // Saves the current directory so that TearDown can return to it before the temporary
        // directories are removed.
        ASSERT_NE(::getcwd(buffer, sizeof buffer), nullptr);
        old_cwd_ = buffer;
        ASSERT_EQ(::chdir(work.path().c_str()), 0);
        // The program path lies inside its own directory, so the application path searched second
        // differs from the working directory.
        start_settings(program.path() + "/prog");
        // app_config() is global as well; emptying it keeps keys from a previous test out of this
        // one.
        app_config().replace({});
        log::start_logging();
        // Registers the output kinds so that the LogOutputs tests can add console, file and smtp
        // outputs; a kind that is not registered, such as nosuch, fails to add.
        log::outputs::register_output_kinds();
        // The sink is held as a raw pointer, so TearDown clears it before console is destroyed.
        log::set_console_sink(&console);
    }
    void TearDown() override {
        log::set_console_sink(nullptr);
        ASSERT_EQ(::chdir(old_cwd_.c_str()), 0);
        settings() = build_defaults();
        app_config().replace({});
    }

    // Writes conf/app.conf under the working directory and assigns from it.
    void assign(const std::string& content, const std::string& name = "app.conf") {
        // The file always goes under conf/ of the working directory, which find_config_file
        // searches before the application path.
        work.write("conf/" + name, content);
        load_configuration();
    }

    TempDir work;
    TempDir program;
    CaptureSink console;
    // Unsets the run-mode variable for every test, so the file looked for is app.conf unless a
    // test sets the variable; the previous value is restored when the fixture ends.
    ScopedEnv no_run_mode{run_mode_variable, nullptr};

  private:
    std::string old_cwd_;
};

// With the variable set to dev, only dev.app.conf is looked for, so the plain app.conf is ignored;
// every setting keeps its default and app_config() stays empty.
TEST_F(LoadConfigurationTest, NoFileLeavesEverythingAtDefaults) {
    ScopedEnv mode(run_mode_variable, "dev");
    work.write("conf/app.conf", "RunMode = dev\n");  // not the name that "dev" asks for
    load_configuration();
    EXPECT_EQ(settings().RunMode, "prod");
    EXPECT_EQ(settings().Listen.HTTPPort, 8080);
    EXPECT_EQ(app_config().section("default"), std::nullopt);
}

// find_config_file gives nullopt when neither place has conf/app.conf, the application path's file
// when only that one exists, and the working directory's file once both exist.
TEST_F(LoadConfigurationTest, FileIsLookedForUnderWorkingDirectoryThenApplicationPath) {
    EXPECT_EQ(find_config_file(), std::nullopt);
    program.write("conf/app.conf", "HTTPPort = 1\n");
    EXPECT_EQ(find_config_file(), program.path() + "/conf/app.conf");
    work.write("conf/app.conf", "HTTPPort = 2\n");
    EXPECT_EQ(find_config_file(), work.path() + "/conf/app.conf");
    load_configuration();
    EXPECT_EQ(settings().Listen.HTTPPort, 2);
}

// The variable both chooses the file (dev.app.conf rather than app.conf) and sets RunMode,
// overriding the file's own RunMode = prod.
TEST_F(LoadConfigurationTest, RunModeVariableNamesFileAndRunMode) {
    ScopedEnv mode(run_mode_variable, "dev");
    work.write("conf/app.conf", "HTTPPort = 1\n");
    assign("RunMode = prod\nHTTPPort = 7000\n", "dev.app.conf");
    EXPECT_EQ(settings().RunMode, "dev");
    EXPECT_EQ(settings().Listen.HTTPPort, 7000);
}

// The search only checks that the name exists, so a directory with that name is chosen, and
// reading it throws ConfigError with the path and the system's error text.
TEST_F(LoadConfigurationTest, DirectoryOfTheFileNameCountsAsFoundAndFailsToRead) {
    work.write("conf/app.conf/inside", "");
    try {
        load_configuration();
        ADD_FAILURE() << "accepted";
    } catch (const ConfigError& e) {
        EXPECT_EQ(std::string(e.what()), "read " + work.path() + "/conf/app.conf: Is a directory");
    }
}

// A line without '=' makes the reader fail, and its message becomes the ConfigError text
// unchanged.
TEST_F(LoadConfigurationTest, UnparsableFileEndsStartUpWithTheReaderText) {
    try {
        assign("HTTPPort 9090\n");
        ADD_FAILURE() << "accepted";
    } catch (const ConfigError& e) {
        EXPECT_STREQ(e.what(), "read the content error: \"HTTPPort 9090\", should key = val");
    }
}

// Keys match without regard to case, and spaces around '=' are optional. A value that parse_int64
// rejects, an empty one included, leaves the default 8080 in place instead of raising an error.
// Booleans work the same way: "OFf" is not a boolean, so AutoRender keeps its default of true.
TEST_F(LoadConfigurationTest, ConvertedValuesAndThoseThatLeaveTheDefault) {
    const std::pair<const char*, std::int64_t> ports[] = {
        {"HTTPPort = 9090", 9090}, {"httpport=9090", 9090},   {"HTTPPort = +9090", 9090},
        {"HTTPPort = 80a", 8080},  {"HTTPPort = 0x50", 8080}, {"HTTPPort =", 8080},
    };
    for (const auto& [line, port] : ports) {
        SCOPED_TRACE(line);
        // The reset is needed because assign changes the global settings, so the previous line's
        // port would otherwise carry over.
        settings() = build_defaults();
        assign(std::string(line) + "\n");
        EXPECT_EQ(settings().Listen.HTTPPort, port);
    }
    const std::pair<const char*, bool> renders[] = {
        {"AutoRender = off", false}, {"AutoRender = No", false}, {"AutoRender = OFf", true}};
    for (const auto& [line, on] : renders) {
        SCOPED_TRACE(line);
        settings() = build_defaults();
        assign(std::string(line) + "\n");
        EXPECT_EQ(settings().WebConfig.AutoRender, on);
    }
}

TEST_F(LoadConfigurationTest, TextValues) {
    // TPL_DIR must be unset for the ${...} cases below to take their fallback.
    ScopedEnv unset("TPL_DIR", nullptr);
    // Surrounding quotes are removed, a '#' after the value stays part of it, and an empty value
    // keeps the default. ${VAR||fallback} gives the fallback while VAR is unset, and ${VAR} alone
    // leaves the default.
    const std::pair<const char*, const char*> views[] = {
        {"ViewsPath = \"tpl\"", "tpl"},
        {"ViewsPath = tpl # old", "tpl # old"},
        {"ViewsPath =", "views"},
        {"ViewsPath = ${TPL_DIR||templates}", "templates"},
        {"ViewsPath = ${TPL_DIR}", "views"},
    };
    for (const auto& [line, path] : views) {
        SCOPED_TRACE(line);
        settings() = build_defaults();
        assign(std::string(line) + "\n");
        EXPECT_EQ(settings().WebConfig.ViewsPath, path);
    }
    // Once TPL_DIR is set, its value wins over the fallback.
    ScopedEnv set("TPL_DIR", "from-env");
    assign("ViewsPath = ${TPL_DIR||templates}\n");
    EXPECT_EQ(settings().WebConfig.ViewsPath, "from-env");
}

// A RunMode set in the file selects the section whose values then override the top-level ones. The
// section name matches without regard to case, as [Dev] shows, and a different RunMode leaves the
// section unused.
TEST_F(LoadConfigurationTest, RunModeSectionsApplyFromTheMemberAfterRunMode) {
    assign("RunMode = dev\nHTTPPort = 8000\n[dev]\nHTTPPort = 9000\n");
    EXPECT_EQ(settings().RunMode, "dev");
    EXPECT_EQ(settings().Listen.HTTPPort, 9000);

    settings() = build_defaults();
    assign("RunMode = prod\nHTTPPort = 8000\n[dev]\nHTTPPort = 9000\n");
    EXPECT_EQ(settings().Listen.HTTPPort, 8000);

    settings() = build_defaults();
    assign("RunMode = dev\nHTTPPort = 8000\n[Dev]\nHTTPPort = 9000\n");
    EXPECT_EQ(settings().Listen.HTTPPort, 9000);
}

// No top-level keys exist, so under the default RunMode of prod the [prod] section supplies
// AppName and RunMode. The new RunMode then makes [dev] supply HTTPPort.
TEST_F(LoadConfigurationTest, ProdSectionSetsAppNameAndRunMode) {
    assign("[prod]\nAppName = shop\nRunMode = dev\n[dev]\nHTTPPort = 7000\nAppName = other\n");
    EXPECT_EQ(settings().AppName, "shop");  // looked up before RunMode changed
    EXPECT_EQ(settings().RunMode, "dev");
    EXPECT_EQ(settings().Listen.HTTPPort, 7000);
    EXPECT_TRUE(settings().is_dev());
}

// "Dev" is stored as written and still picks the [dev] section, but is_dev() needs the exact
// lower-case word, so development behaviour stays off.
TEST_F(LoadConfigurationTest, RunModeDifferingOnlyInCaseSelectsSectionButNotDevBehaviour) {
    assign("RunMode = Dev\n[dev]\nEnableGzip = true\n");
    EXPECT_EQ(settings().RunMode, "Dev");
    EXPECT_FALSE(settings().is_dev());
    EXPECT_TRUE(settings().EnableGzip);
}

// One or more keys from each group of settings are set, to show that each group is reached. A key
// that matches no member is still kept in app_config() under its lower-case name.
TEST_F(LoadConfigurationTest, EveryGroupIsAssigned) {
    assign(
        "CopyRequestBody = true\nMaxMemory = 1024\nServerTimeOut = 30\nHTTPAddr = 127.0.0.1\n"
        "EnableAdmin = on\nAdminPort = 9999\nTemplateLeft = <<\nXSRFExpire = 60\n"
        "AccessLogs = true\nAccessLogsFormat = JSON_FORMAT\nSessionOn = true\n"
        "SessionGCMaxLifetime = 10\nSessionName = sid\nRouterCaseSensitive = false\n"
        "Domains = a.example\nMyOwnKey = kept\n");
    const Settings& s = settings();
    EXPECT_TRUE(s.CopyRequestBody);
    EXPECT_EQ(s.MaxMemory, 1024);
    EXPECT_EQ(s.Listen.ServerTimeOut, 30);
    EXPECT_EQ(s.Listen.HTTPAddr, "127.0.0.1");
    EXPECT_TRUE(s.Listen.EnableAdmin);
    EXPECT_EQ(s.Listen.AdminPort, 9999);
    EXPECT_EQ(s.WebConfig.TemplateLeft, "<<");
    EXPECT_EQ(s.WebConfig.XSRFExpire, 60);
    EXPECT_TRUE(s.Log.AccessLogs);
    EXPECT_EQ(s.Log.AccessLogsFormat, "JSON_FORMAT");
    EXPECT_TRUE(s.WebConfig.Session.SessionOn);
    EXPECT_EQ(s.WebConfig.Session.SessionGCMaxLifetime, 10);
    EXPECT_EQ(s.WebConfig.Session.SessionName, "sid");
    EXPECT_FALSE(s.RouterCaseSensitive);
    EXPECT_TRUE(s.Listen.Domains.empty());  // a list member has no key
    EXPECT_EQ(app_config().string("myownkey"), "kept");
}

// For text members an empty value, even a quoted empty string, counts as absent, so their defaults
// remain.
TEST_F(LoadConfigurationTest, TextMemberCannotBeEmptiedFromTheFile) {
    assign("AppName = \"\"\nTLSCacheDir =\n");
    EXPECT_EQ(settings().AppName, "rookery");
    EXPECT_EQ(settings().Listen.TLSCacheDir, ".");
}

// StaticDir is a space-separated list of url:directory pairs. The url gets a leading '/', and a
// word without ':' serves as both url and directory. The default mapping is replaced entirely, and
// a repeated url keeps its last directory.
TEST_F(LoadConfigurationTest, StaticDirReplacesTheMapping) {
    assign("StaticDir = static:public download /img/:assets/img\n");
    EXPECT_EQ(settings().WebConfig.StaticDir,
              (std::map<std::string, std::string>{
                  {"/static", "public"}, {"/download", "download"}, {"/img", "assets/img"}}));
    settings() = build_defaults();
    assign("StaticDir = a:x a:y\n");
    EXPECT_EQ(settings().WebConfig.StaticDir, (std::map<std::string, std::string>{{"/a", "y"}}));
}

// Items are split at commas, trimmed, stripped of empty entries and given a leading '.' when they
// lack one; a list with no items left keeps the default extensions.
TEST_F(LoadConfigurationTest, StaticExtensionsToGzip) {
    assign("StaticExtensionsToGzip = css, .js ,,html\n");
    EXPECT_EQ(settings().WebConfig.StaticExtensionsToGzip,
              (std::vector<std::string>{".css", ".js", ".html"}));
    settings() = build_defaults();
    assign("StaticExtensionsToGzip = , ,\n");
    EXPECT_EQ(settings().WebConfig.StaticExtensionsToGzip,
              (std::vector<std::string>{".css", ".js"}));
}

// Outputs are ';'-separated items, each split at its first ',' into a kind and its options; here
// the file output's options X are not valid JSON.
TEST_F(LoadConfigurationTest, LogOutputsParsing) {
    ::testing::internal::CaptureStderr();
    assign("LogOutputs = console,;file,X\n");
    // The output's own options fault comes first, then the configuration's line.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "rookery::log::Logger::add_output: options are not valid JSON (fault at byte 1)\n"
              "file with the config \"X\" got err:options are not valid JSON (fault at byte 1)\n");
    // Each kind and its options are recorded in Log.Outputs even when adding the output failed.
    EXPECT_EQ(settings().Log.Outputs,
              (std::map<std::string, std::string>{{"console", ""}, {"file", "X"}}));
    settings() = build_defaults();
    // An item with no ',' is not recorded, yet it still replaces the default map, so Log.Outputs
    // ends up empty.
    assign("LogOutputs = console\n");
    EXPECT_TRUE(settings().Log.Outputs.empty());
    settings() = build_defaults();
    // Only the first comma splits, so commas inside the JSON options stay in the value.
    assign("LogOutputs = console,{\"level\": 3, \"x\": \"a,b\"}\n");
    EXPECT_EQ(settings().Log.Outputs,
              (std::map<std::string, std::string>{{"console", "{\"level\": 3, \"x\": \"a,b\"}"}}));
}

// The reported options show the Password value as asterisks, even when it holds an escaped quote,
// so the value never appears on standard error.
TEST_F(LoadConfigurationTest, APasswordNeverReachesStandardErrorInClear) {
    ::testing::internal::CaptureStderr();
    assign("LogOutputs = console,;smtp,{\"host\": \"127.0.0.1:25\", \"Password\": \"pa\\\"ss\", "
           "\"sendTos\": \"not a list\"}\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "rookery::log::Logger::add_output: option \"sendTos\" is not a list of texts\n"
              "smtp with the config \"{\\\"host\\\": \\\"127.0.0.1:25\\\", \\\"Password\\\": "
              "\\\"******\\\", \\\"sendTos\\\": \\\"not a list\\\"}\" got err:option "
              "\"sendTos\" is not a list of texts\n");
}

// An unknown kind is reported and skipped, leaving only the console output. The file-line marker
// is on by default, so a logged line carries the source file name.
TEST_F(LoadConfigurationTest, ResetReportsOutputsThatCannotBeAdded) {
    ::testing::internal::CaptureStderr();
    assign("LogOutputs = console,;nosuch,\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "nosuch with the config \"\" got err:logs: unknown adaptername \"nosuch\" "
              "(forgotten Register?)\n");
    EXPECT_EQ(log::logger().output_kinds(), std::vector<std::string>{"console"});
    EXPECT_TRUE(log::logger().file_line_marker());
    log::info("hello");
    EXPECT_NE(console.text.find("[I]\x1b[0m [load_configuration_test.cpp:"), std::string::npos)
        << console.text;
}

// FileLineNum = false turns the marker off, so nothing appears between the level tag and the
// message but the spacing.
TEST_F(LoadConfigurationTest, FileLineNumOffLeavesTheMarkerOff) {
    assign("FileLineNum = false\n");
    EXPECT_FALSE(log::logger().file_line_marker());
    log::info("hello");
    EXPECT_NE(console.text.find("[I]\x1b[0m  hello\n"), std::string::npos) << console.text;
}

}  // namespace
}  // namespace rookery::config
