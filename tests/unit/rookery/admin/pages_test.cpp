/*
 * Exercises Pages, which answers the admin paths in an HTML and a JSON form from an Inputs bundle:
 * start time, process number, a pointer to Statistics, setting rows, routes, static mappings and
 * health checks. The fixture keeps the Statistics object and Inputs only points at it. Rows added
 * after a Pages object is built therefore still show on its next answer, as the /qps test relies
 * on.
 */
#include "rookery/admin/pages.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace rookery::admin {
namespace {

using nlohmann::json;
using std::chrono::nanoseconds;

// stats must outlive every Pages built from inputs(), since in.statistics holds its address.
struct PagesTest : ::testing::Test {
    Statistics stats;
    Inputs inputs() {
        Inputs in;
        // 3725 s is 1 h 2 min 5 s, which the index is expected to show as "1h2m5s".
        in.started_at = std::chrono::system_clock::now() - std::chrono::seconds(3725);
        in.pid = 4242;
        in.statistics = &stats;
        in.settings = {{"", "AppName", "rookery"}, {"WebConfig", "XSRFKey", "******"}};
        // A route carries its path, its allowed methods, its controller name and method-to-handler
        // pairs.
        in.routes = {
            {"/getuser", {"GET", "POST"}, "GetUserController", {{"GET", "Get"}, {"POST", "Post"}}}};
        in.static_dirs = {{"/static", "static"}};
        return in;
    }
};

TEST_F(PagesTest, EveryPageHasAnHtmlAndAJsonForm) {
    Pages pages(inputs());
    // Every HTML page must start with the doctype and link to /qps, so the shared navigation is
    // checked on each page.
    for (const char* path : {"/", "/qps", "/prof", "/healthcheck", "/task", "/listconf"}) {
        SCOPED_TRACE(path);
        auto html = pages.answer(path, Format::html);
        ASSERT_TRUE(html);
        EXPECT_EQ(html->status, 200);
        EXPECT_EQ(html->content_type, "text/html; charset=utf-8");
        EXPECT_EQ(html->body.rfind("<!DOCTYPE html>", 0), 0u) << html->body;
        EXPECT_NE(html->body.find("href=\"/qps\""), std::string::npos);
        auto js = pages.answer(path, Format::json);
        ASSERT_TRUE(js);
        EXPECT_EQ(js->content_type, "application/json; charset=utf-8");
        EXPECT_TRUE(json::accept(js->body)) << js->body;
    }
    // Unknown paths give an empty optional rather than a page, and "/qps/" is unknown, so matching
    // is exact with no trailing-slash tolerance.
    EXPECT_FALSE(pages.answer("/nosuch", Format::html));
    EXPECT_FALSE(pages.answer("/qps/", Format::json));
}

TEST_F(PagesTest, IndexShowsUptimeAndProcessNumber) {
    Pages pages(inputs());
    const std::string html = pages.answer("/", Format::html)->body;
    EXPECT_NE(html.find("<td>4242</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("1h2m5s"), std::string::npos) << html;
    const json j = json::parse(pages.answer("/", Format::json)->body);
    EXPECT_EQ(j["pid"], 4242);
    // Time passes between building the Inputs and answering, so only a lower bound on the uptime
    // can be asserted.
    EXPECT_GE(j["uptime_seconds"].get<int>(), 3725);
    EXPECT_EQ(j["pages"].size(), 5u);
}

TEST_F(PagesTest, StatisticsRowsAreEscapedInHtmlAndExactInJson) {
    Pages pages(inputs());
    // These are added after pages was built; the answer reads stats when it is asked.
    stats.add("GET", "/<script>alert(1)</script>", "", nanoseconds(1500));
    stats.add("GET", "/hello", "HelloController", nanoseconds(2'000'000));
    stats.add("GET", "/bad\xff", "", nanoseconds(1));
    const std::string html = pages.answer("/qps", Format::html)->body;
    EXPECT_EQ(html.find("<script>"), std::string::npos) << html;
    EXPECT_NE(html.find("&lt;script&gt;"), std::string::npos) << html;
    // The HTML uses short_duration: 2,000,000 ns gives 2.000ms and 1500 ns gives 1.500µs.
    EXPECT_NE(html.find("2.000ms"), std::string::npos) << html;
    EXPECT_NE(html.find("1.500\u00b5s"), std::string::npos) << html;

    const json j = json::parse(pages.answer("/qps", Format::json)->body);
    // Rows come sorted by path. '<' (0x3C) sorts before 'b' (0x62), which sorts before 'h' (0x68),
    // so the /hello row is third.
    ASSERT_EQ(j["rows"].size(), 3u);
    const json& hello = j["rows"][2];
    EXPECT_EQ(hello["path"], "/hello");
    EXPECT_EQ(hello["controller"], "HelloController");
    EXPECT_EQ(hello["requests"], 1);
    // JSON gives the average as exact nanoseconds, where the HTML gives formatted text.
    EXPECT_EQ(hello["avg_ns"], 2'000'000);
    EXPECT_EQ(j["rows"][0]["path"], "/<script>alert(1)</script>");
    // An invalid byte of a path reaches JSON as U+FFFD.
    EXPECT_EQ(j["rows"][1]["path"], "/bad\xef\xbf\xbd");
}

// One check returning an error text is enough to make the page answer 500, while a check returning
// an empty optional reports ok. With no checks at all the page answers 200 with an empty array.
TEST_F(PagesTest, AFailingHealthCheckMakesThePageAnswer500) {
    Inputs in = inputs();
    in.health_checks = {{"db", [] { return std::optional<std::string>("no connection"); }},
                        {"disk", [] { return std::optional<std::string>(); }}};
    Pages pages(std::move(in));
    const auto a = pages.answer("/healthcheck", Format::json);
    EXPECT_EQ(a->status, 500);
    const json j = json::parse(a->body);
    EXPECT_EQ(j["checks"][0],
              (json{{"name", "db"}, {"status", "error"}, {"error", "no connection"}}));
    EXPECT_EQ(j["checks"][1]["status"], "ok");

    Pages none(inputs());
    const auto empty = none.answer("/healthcheck", Format::json);
    EXPECT_EQ(empty->status, 200);
    EXPECT_EQ(json::parse(empty->body)["checks"], json::array());
}

TEST_F(PagesTest, ListconfShowsSettingsRoutesAndStaticMapping) {
    Pages pages(inputs());
    const std::string html = pages.answer("/listconf", Format::html)->body;
    // In HTML the methods are joined with ", " and the handler pairs are written as method:handler
    // joined with ";".
    EXPECT_NE(html.find("<td>GetUserController</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("<td>GET, POST</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("<td>GET:Get;POST:Post</td>"), std::string::npos) << html;
    const json j = json::parse(pages.answer("/listconf", Format::json)->body);
    EXPECT_EQ(j["static"][0], (json{{"prefix", "/static"}, {"directory", "static"}}));
    EXPECT_EQ(j["routes"][0]["methods"], (json{"GET", "POST"}));
    // Pages shows setting values as it is given them, so the mask here comes from the Inputs
    // rather than from Pages.
    EXPECT_EQ(j["settings"][1]["value"], "******");
}

// Below 1000 ns whole nanoseconds are kept; above that, three decimals in µs, ms or s. uptime_text
// drops leading zero units but keeps inner ones, so 120 s is "2m0s" and 10921 s is "3h2m1s".
TEST(ShortDuration, PicksAUnitForPeople) {
    EXPECT_EQ(short_duration(nanoseconds(0)), "0ns");
    EXPECT_EQ(short_duration(nanoseconds(999)), "999ns");
    EXPECT_EQ(short_duration(nanoseconds(1500)), "1.500\u00b5s");
    EXPECT_EQ(short_duration(nanoseconds(12'500'000)), "12.500ms");
    EXPECT_EQ(short_duration(std::chrono::seconds(3)), "3.000s");
    EXPECT_EQ(uptime_text(std::chrono::seconds(5)), "5s");
    EXPECT_EQ(uptime_text(std::chrono::seconds(120)), "2m0s");
    EXPECT_EQ(uptime_text(std::chrono::seconds(3 * 3600 + 121)), "3h2m1s");
}

}  // namespace
}  // namespace rookery::admin
