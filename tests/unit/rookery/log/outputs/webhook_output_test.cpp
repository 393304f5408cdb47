/*
 * Checks the two web hook outputs, SlackOutput and JianliaoOutput. Each takes JSON options and
 * posts every written line at or above its level as a JSON body to an http or https URL. Tests run
 * against a local collector that records requests and answers with a chosen HTTP status. write
 * returns at once and does not wait for the post, so the tests poll with wait_until before reading
 * the bodies. A failed post is reported as one line on standard error and never through write's
 * result.
 */
#include "rookery/log/outputs/webhook_output.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "rookery/log/outputs/curl_transfer.hpp"
#include "tests/peers/peers.hpp"
#include "tests/unit/rookery/log/capture_sink.hpp"

namespace rookery::log::outputs {
namespace {

using namespace std::chrono_literals;

class WebhookOutputTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { start_curl(); }
    void SetUp() override { log::testing::use_utc(); }
    const std::chrono::system_clock::time_point at = log::testing::moment(6, 7, 8);
};

TEST_F(WebhookOutputTest, OptionsThatDoNotApply) {
    // Option names match without case, yet errors name them in lower case, so "Title" is reported
    // as "title". A file URL is refused, and level must be a JSON integer, not the text "7".
    const std::pair<std::string, std::string> cases[] = {
        {"", "options are not valid JSON (fault at byte 1)"},
        {"{}", "option \"webhookurl\" is missing"},
        {"{\"webhookurl\": \"file:///etc/passwd\"}",
         "option \"webhookurl\" is not an http or https URL"},
        {"{\"webhookurl\": 7}", "option \"webhookurl\" is not a text"},
        {"{\"webhookurl\": \"http://h/\", \"level\": \"7\"}", "option \"level\" is not an integer"},
        {"{\"webhookurl\": \"http://h/\", \"Title\": false}", "option \"title\" is not a text"},
    };
    for (const auto& [options, error] : cases) {
        SCOPED_TRACE(options);
        JianliaoOutput jianliao;
        EXPECT_EQ(jianliao.apply_options(options), error);
    }
    // SlackOutput does not check a title at all, so options that JianliaoOutput refuses pass here.
    SlackOutput slack;
    EXPECT_EQ(slack.apply_options("{\"webhookurl\": \"http://h/\", \"Title\": false}"),
              std::nullopt)
        << "slack has no title";
}

TEST_F(WebhookOutputTest, SlackPostsTheLineAsText) {
    peers::StreamCollector hook;
    hook.answer_http(200);
    SlackOutput slack;
    // The URL's path becomes the request target of the POST, as the first request line shows.
    ASSERT_EQ(slack.apply_options("{\"WebhookURL\": \"http://" + hook.addr() +
                                  "/services/T0/B0/secret\", \"level\": 4}"),
              std::nullopt);
    slack.write(at, "[W]  a warning", Level::warning);
    slack.write(at, "[I]  above the level", Level::info);
    // Request bytes reach log lines as they came; not UTF-8 must not fail the post.
    slack.write(at, " GET /\xff\xfe", Level::emergency);
    slack.flush();
    // Level 4 holds back the info line, so two bodies are expected.
    ASSERT_TRUE(peers::wait_until([&] { return hook.bodies().size() == 2; }));
    const auto requests = hook.per_connection();
    EXPECT_TRUE(requests[0].starts_with("POST /services/T0/B0/secret HTTP/1.1\r\n")) << requests[0];
    EXPECT_NE(requests[0].find("Content-Type: application/json\r\n"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(hook.bodies()[0]),
              nlohmann::json({{"text", "2026/12/16 06:07:08.000 [W]  a warning"}}));
    // The bytes 0xff and 0xfe are not valid UTF-8, and each is replaced by the three-byte encoding
    // of U+FFFD.
    EXPECT_EQ(nlohmann::json::parse(hook.bodies()[1])["text"],
              "2026/12/16 06:07:08.000  GET /\xef\xbf\xbd\xef\xbf\xbd");
}

TEST_F(WebhookOutputTest, JianliaoPostsTheLineWithItsFields) {
    peers::StreamCollector hook;
    hook.answer_http(200);
    JianliaoOutput jianliao;
    ASSERT_EQ(jianliao.apply_options("{\"webhookurl\": \"http://" + hook.addr() +
                                     "/hook\", \"authorname\": \"corvane\", \"TITLE\": \"prod\", "
                                     "\"redirecturl\": \"https://example.org/logs\", "
                                     "\"imageurl\": \"https://example.org/i.png\"}"),
              std::nullopt);
    jianliao.write(at, "[C]  down", Level::critical);
    jianliao.flush();
    ASSERT_TRUE(peers::wait_until([&] { return hook.bodies().size() == 1; }));
    // Option names given in any case come out as camel-case JSON keys, next to the timestamped
    // text.
    EXPECT_EQ(nlohmann::json::parse(hook.bodies()[0]),
              nlohmann::json({{"authorName", "corvane"},
                              {"title", "prod"},
                              {"text", "2026/12/16 06:07:08.000 [C]  down"},
                              {"redirectUrl", "https://example.org/logs"},
                              {"imageUrl", "https://example.org/i.png"}}));
}

// A hook that refuses, one that is gone and one that never answers: each line
// costs one standard-error line, and the silent one no more than the time-out.
TEST_F(WebhookOutputTest, PeersThatFail) {
    // answer_http(0) makes the collector never answer, so that case ends by time-out.
    peers::StreamCollector refusing, silent;
    refusing.answer_http(500);
    silent.answer_http(0);
    struct Case {
        std::string url;
        std::string error_start;
    };
    const Case cases[] = {
        {"http://" + refusing.addr() + "/x", "web hook answered status 500"},
        {"http://127.0.0.1:" + std::to_string(peers::unused_port()) + "/x", "web hook: "},
        {"http://" + silent.addr() + "/x", "web hook: Operation timed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // A 300 ms time-out keeps the silent case well under the 2 s bound checked after flush.
        SlackOutput slack(300ms);
        ASSERT_EQ(slack.apply_options("{\"webhookurl\": \"" + c.url + "\"}"), std::nullopt);
        ::testing::internal::CaptureStderr();
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(slack.write(at, "[E]  x", Level::error), std::nullopt);
        // write only hands the post off, so even the silent peer cannot hold the caller past 50
        // ms.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 50ms) << "the caller never waits";
        slack.flush();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(err.starts_with("unable to WriteMsg to adapter:slack,error:" + c.error_start))
            << err;
        // Exactly one line for each failed line, whichever way the post failed.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

}  // namespace
}  // namespace rookery::log::outputs
