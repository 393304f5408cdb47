// Start-up of the real program: the start line, the configuration file's effects on
// it, and how start-up failures end the process.
#include <gtest/gtest.h>


#include "harness.hpp"

namespace {

using namespace e2e;

// The ESC character that opens each colour sequence in the expected log lines.
const std::string esc = "\x1b";

// Reports whether line begins with a time header "2026/12/16 05:44:55.782 ".
bool has_time_header(std::string_view line) {
    // 'd' matches any digit and every other character must match exactly; the shape is 24
    // characters long, which is why the tests skip 24 characters to reach the level tag.
    const std::string_view shape = "dddd/dd/dd dd:dd:dd.ddd ";
    if (line.size() < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i])
            return false;
    }
    return true;
}

TEST(Startup, StartLineWithMarkerOnceAConfigurationFileWasRead) {
    WorkDir dir;
    unsigned short port = free_port();
    dir.write("conf/app.conf", listen_conf(port));
    Server server(dir, port);
    // The first newline marks the end of the start line.
    ASSERT_TRUE(server.wait_for_out("\n"));
    const std::string out = server.out();
    EXPECT_TRUE(has_time_header(out)) << out;
    const std::string rest = out.substr(24);
    // After the time header come the info-level tag and the file marker, whose line number is not
    // checked.
    const std::string tag = esc + "[1;34m[I]" + esc + "[0m [run.cpp:";
    ASSERT_EQ(rest.substr(0, tag.size()), tag) << out;
    const std::string message = "]  http server Running on http://127.0.0.1:" + std::to_string(port) + "\n";
    EXPECT_NE(rest.find(message), std::string::npos) << out;
    // The message ends the first line, so nothing was logged before the start line.
    EXPECT_EQ(rest.find('\n'), rest.find(message) + message.size() - 1);
    EXPECT_EQ(server.err(), "");
}

TEST(Startup, FileLineNumOffDropsTheMarker) {
    WorkDir dir;
    unsigned short port = free_port();
    dir.write("conf/app.conf", listen_conf(port, "FileLineNum = false\n"));
    Server server(dir, port);
    ASSERT_TRUE(server.wait_for_out("\n"));
    std::string out = server.out();
    EXPECT_NE(out.find(esc + "[1;34m[I]" + esc + "[0m  http server Running on http://127.0.0.1:"),
              std::string::npos)
        << out;
}

TEST(Startup, WithoutConfigurationTheFirstLineIsTheDefaultStartLine) {
    WorkDir dir;
    // Whether or not port 8080 is free here, the start line comes first and carries no
    // marker; the run then either serves or logs its listen failure.
    Exit result = run_to_exit(dir, {}, std::chrono::seconds(3));
    EXPECT_TRUE(has_time_header(result.out)) << result.out;
    // Takes the first line with its newline: without configuration the address has no host and
    // port 8080, and no file marker appears.
    EXPECT_EQ(result.out.substr(24, result.out.find('\n') + 1 - 24),
              esc + "[1;34m[I]" + esc + "[0m  http server Running on http://:8080\n")
        << result.out;
    EXPECT_EQ(result.err, "");
}

TEST(Startup, UnparsableConfigurationEndsWithStatusTwo) {
    WorkDir dir;
    // A line without "=" cannot be parsed.
    dir.write("conf/app.conf", "HTTPPort 9090\n");
    Exit run = run_to_exit(dir);
    // The process ends with status 2 before writing to standard output, and the error quotes the
    // bad line.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "read the content error: \"HTTPPort 9090\", should key = val\n");
}

TEST(Startup, PortInUseLogsTheFailureAndEndsWithStatusZero) {
    WorkDir dir;
    unsigned short port = free_port();
    dir.write("conf/app.conf", listen_conf(port, "FileLineNum = false\n"));
    // The first server holds the port, so the second run's bind fails.
    Server first(dir, port);
    WorkDir second_dir;
    second_dir.write("conf/app.conf", listen_conf(port, "FileLineNum = false\n"));
    Exit run = run_to_exit(second_dir);
    // The second run prints its start line, logs the bind failure at critical level and still ends
    // with status 0.
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("http server Running on http://127.0.0.1:" + std::to_string(port) + "\n"),
              std::string::npos);
    EXPECT_NE(run.out.find(esc + "[1;35m[C]" + esc + "[0m  ListenAndServe:  listen tcp 127.0.0.1:" +
                           std::to_string(port) + ": bind: address already in use\n"),
              std::string::npos)
        << run.out;
}

TEST(Startup, RunModeVariableNamesTheFileAndTheMode) {
    unsigned short port = free_port();
    {
        // Only app.conf present: the variable's file is not there, nothing is read.
        WorkDir dir;
        // HTTPPort = 1 would show in the start line if app.conf were read.
        dir.write("conf/app.conf", "HTTPPort = 1\n");
        Exit run = run_to_exit(dir, {{"ROOKERY_RUNMODE", "dev"}}, std::chrono::seconds(3));
        EXPECT_NE(run.out.find("http://:8080"), std::string::npos) << run.out;
    }
    WorkDir dir;
    // Only conf/dev.app.conf exists, and its RunMode = prod line does not take effect: the answer
    // carries the Server header that dev mode sends.
    dir.write("conf/dev.app.conf", listen_conf(port, "RunMode = prod\n"));
    Server server(dir, port, {{"ROOKERY_RUNMODE", "dev"}});
    auto r = fetch(port, request("GET", "/hello"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->header("Server").value_or(""), "rookeryServer:1.0.0");  // dev mode
}

TEST(Startup, UnknownLogOutputIsReportedAndStartUpGoesOn) {
    WorkDir dir;
    unsigned short port = free_port();
    // Entries are split by ';', and "nosuch," is a name with an empty config; console output still
    // gets the start line.
    dir.write("conf/app.conf", listen_conf(port, "LogOutputs = console,;nosuch,\n"));
    Server server(dir, port);
    ASSERT_TRUE(server.wait_for_out("http server Running"));
    // The unknown adapter is reported on standard error and start-up carries on.
    EXPECT_EQ(server.err(),
              "nosuch with the config \"\" got err:logs: unknown adaptername \"nosuch\" (forgotten Register?)\n");
}

// Sessions and XSRF protection refuse settings they cannot work with, before any port opens.
TEST(Startup, SessionAndXsrfSettingsThatCannotWorkEndStartUp) {
    struct Case {
        const char* conf;
        const char* err;
    };
    // Each setting is refused with status 2, nothing on standard output and its message on
    // standard error; the sessionConfig line lacks its closing brace, so it is not a JSON object.
    const std::vector<Case> cases{
        {"SessionOn = true\nSessionProvider = cookie\n",
         "session: the cookie provider needs SessionProviderConfig {\"securityKey\": \"<64 hex digits>\"}; "
         "there is no built-in key"},
        {"SessionOn = true\nSessionProvider = redis\n",
         "session: unknown provider \"redis\" (known: cookie, file, memory)"},
        {"SessionOn = true\nsessionConfig = {\"securityKey\": \"do not echo me\"\n",
         "session: sessionConfig is not a JSON object"},
        {"SessionOn = true\nSessionGCMaxLifetime = 0\n",
         "session: SessionGCMaxLifetime must be a positive number of seconds"},
        {"EnableXSRF = true\n", "EnableXSRF: XSRFKey is empty"},
        {"EnableXSRF = true\nXSRFKey = k\nXSRFExpire = -1\n",
         "EnableXSRF: XSRFExpire must be 0 or a positive number of seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conf);
        WorkDir dir;
        dir.write("conf/app.conf", listen_conf(free_port(), c.conf));
        Exit run = run_to_exit(dir);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        // The value inside the malformed sessionConfig must not appear in the error text.
        EXPECT_EQ(run.err.find("do not echo me"), std::string::npos) << run.err;
    }
}

}  // namespace
