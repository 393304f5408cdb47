/*
 * Checks how an AccessRecord is rendered by apache_form and json_form, which paths
 * is_static_request treats as static, and when access() writes a line through the console logger
 * under the global config::settings(). Those settings and the TZ variable are process-wide, so the
 * fixture sets UTC and rebuilds default settings around each test. That keeps a flag or zone
 * changed by one test from leaking into the next.
 */
#include "rookery/log/access_log.hpp"

#include <gtest/gtest.h>

#include "rookery/config/settings.hpp"
#include "rookery/log/logger.hpp"
#include "tests/unit/rookery/log/capture_sink.hpp"

namespace rookery::log {
namespace {

using namespace std::chrono;
using testing::CaptureSink;
using testing::moment;

// The target holds <, >, & and quotes, so both forms show how they escape it. The 1500 µs elapsed
// time appears as 0.001500 seconds in the Apache form and as 1500000 nanoseconds in the JSON form.
AccessRecord sample() {
    AccessRecord r;
    r.remote_addr = "10.0.0.1";
    r.request_time = moment(13, 5, 9, nanoseconds(250000000));
    r.method = "GET";
    r.target = "/a?b=<1>&c=\"2\"";
    r.proto = "HTTP/1.1";
    r.host = "example.com";
    r.status = 200;
    r.elapsed = microseconds(1500);
    r.referrer = "http://ref/";
    r.user_agent = "curl/8.0";
    r.remote_user = "";
    r.path = "/a";
    return r;
}

class AccessLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::use_utc();
        config::settings() = config::build_defaults();
    }
    void TearDown() override { config::settings() = config::build_defaults(); }
};

TEST_F(AccessLogTest, ApacheForm) {
    EXPECT_EQ(apache_form(sample()),
              "10.0.0.1 - - [16/Dec/2026 01:05:09] \"GET /a?b=<1>&c=\"2\" HTTP/1.1 200 0\" "
              "0.001500 http://ref/ curl/8.0");
    AccessRecord r = sample();
    r.request_time = moment(0, 30, 0);
    EXPECT_EQ(apache_form(r).substr(0, 36), "10.0.0.1 - - [16/Dec/2026 12:30:00] ");
    r.request_time = moment(12, 0, 0);
    EXPECT_EQ(apache_form(r).substr(14, 20), "16/Dec/2026 12:00:00");
}

// With no start time, both forms show year 1, with hour 0 printed as 12 in the Apache form. The
// elapsed value comes out as zero even though the record still holds 1500 µs. The empty referrer
// and user agent leave two trailing spaces.
TEST_F(AccessLogTest, RecordWithoutStartTimeShowsTheZeroTime) {
    AccessRecord r = sample();
    r.request_time.reset();
    r.referrer = "";
    r.user_agent = "";
    r.status = 404;
    EXPECT_EQ(apache_form(r),
              "10.0.0.1 - - [01/Jan/0001 12:00:00] \"GET /a?b=<1>&c=\"2\" HTTP/1.1 404 0\" "
              "0.000000  ");
    EXPECT_EQ(json_form(r),
              "{\"remote_addr\":\"10.0.0.1\",\"request_time\":\"0001-01-01T00:00:00Z\","
              "\"request_method\":\"GET\",\"request\":\"GET /a?b=<1>&c=\\\"2\\\" HTTP/1.1\","
              "\"server_protocol\":\"HTTP/1.1\",\"host\":\"example.com\",\"status\":404,"
              "\"body_bytes_sent\":0,\"elapsed_time\":0,\"http_referrer\":\"\","
              "\"http_user_agent\":\"\",\"remote_user\":\"\"}");
}

TEST_F(AccessLogTest, JsonForm) {
    EXPECT_EQ(json_form(sample()),
              "{\"remote_addr\":\"10.0.0.1\",\"request_time\":\"2026-12-16T13:05:09.25Z\","
              "\"request_method\":\"GET\",\"request\":\"GET /a?b=<1>&c=\\\"2\\\" HTTP/1.1\","
              "\"server_protocol\":\"HTTP/1.1\",\"host\":\"example.com\",\"status\":200,"
              "\"body_bytes_sent\":0,\"elapsed_time\":1500000,\"http_referrer\":\"http://ref/\","
              "\"http_user_agent\":\"curl/8.0\",\"remote_user\":\"\"}");
}

TEST_F(AccessLogTest, JsonTimesAndEscapes) {
    AccessRecord r = sample();
    r.request_time = moment(13, 5, 9);
    r.user_agent = "a\\b\n\t\x01\xff\xe2\x80\xa8\xc3\xa9";
    const std::string json = json_form(r);
    EXPECT_NE(json.find("\"request_time\":\"2026-12-16T13:05:09Z\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"http_user_agent\":\"a\\\\b\\n\\t\\u0001\\ufffd\\u2028\xc3\xa9\""),
              std::string::npos)
        << json;
    r.request_time = moment(13, 5, 9, nanoseconds(1));
    EXPECT_NE(json_form(r).find("13:05:09.000000001Z"), std::string::npos);
    ::setenv("TZ", "EST+5", 1);  // five hours west of UTC
    ::tzset();
    EXPECT_NE(json_form(r).find("\"2026-12-16T08:05:09.000000001-05:00\""), std::string::npos)
        << json_form(r);
    ::setenv("TZ", "IST-5:30", 1);
    ::tzset();
    EXPECT_NE(json_form(r).find("\"2026-12-16T18:35:09.000000001+05:30\""), std::string::npos)
        << json_form(r);
    testing::use_utc();
}

TEST_F(AccessLogTest, StaticFilter) {
    const std::map<std::string, std::string> mapping = {{"/static", "static"}, {"/img", "x"}};
    const std::pair<const char*, bool> cases[] = {
        {"/favicon.ico", true},
        {"/robots.txt", true},
        {"//favicon.ico", true},
        {"/a/../robots.txt", true},
        {"/static/app.css", true},
        {"/staticfile.txt", true},
        {"/img", true},
        {"/./img/a.png", true},
        {"/index.html", false},
        {"/favicon.ico/x", false},
        {"/", false},
        {"/robots.txt.bak", false},
        {"/x/../static/", true},
    };
    for (const auto& [path, held] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(is_static_request(path, mapping), held);
    }
}

// The console is set to color false so captured lines carry no escape codes and compare as plain
// text.
TEST_F(AccessLogTest, WritesUntaggedLinesBySettings) {
    start_logging();
    CaptureSink sink;
    set_console_sink(&sink);
    Logger& log = logger();
    log.reset({{"console", "{\"color\": false}"}}, false);

    AccessRecord r = sample();
    access(r);
    EXPECT_TRUE(sink.writes.empty()) << "AccessLogs is off by default";

    auto& s = config::settings();
    s.Log.AccessLogs = true;
    r.referrer = "";
    r.user_agent = "";
    access(r);
    ASSERT_EQ(sink.writes.size(), 1u);
    // after_header strips the 24-character time header, which leaves the leading space. This line
    // has no trailing spaces for the empty referrer and agent, unlike the apache_form output
    // above.
    EXPECT_EQ(testing::after_header(sink.writes[0]),
              " 10.0.0.1 - - [16/Dec/2026 01:05:09] \"GET /a?b=<1>&c=\"2\" HTTP/1.1 200 0\" "
              "0.001500\n");

    // With this format value, the next written line is exactly the json_form text.
    s.Log.AccessLogsFormat = "apache_format";
    access(r);
    ASSERT_EQ(sink.writes.size(), 2u);
    EXPECT_EQ(testing::after_header(sink.writes[1]), " " + json_form(r) + "\n");

    r.path = "/static/app.css";
    access(r);
    EXPECT_EQ(sink.writes.size(), 2u) << "held back by the static filter";
    s.Log.EnableStaticLogs = true;
    access(r);
    EXPECT_EQ(sink.writes.size(), 3u);

    // The mapping in force is the configured one.
    s.Log.EnableStaticLogs = false;
    // Replacing StaticDir with /public means /static/app.css no longer matches, so the line is
    // written even with static logs off.
    s.WebConfig.StaticDir = {{"/public", "public"}};
    access(r);
    EXPECT_EQ(sink.writes.size(), 4u);

    // The sink is a local, so the logger is detached from it before it goes out of scope.
    set_console_sink(nullptr);
    log.reset({{"console", ""}}, false);
}

}  // namespace
}  // namespace rookery::log
