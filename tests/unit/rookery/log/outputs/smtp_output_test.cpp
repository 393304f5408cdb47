/*
 * Checks SmtpOutput, which validates JSON mail options in apply_options and then sends each
 * written line at or above its level as one mail whose body is the timestamped line. Tests run
 * against a scripted SMTP peer that records each received mail as JSON: its sender, its
 * recipients, whether it authenticated, and the raw data. Curl is started once for the suite
 * before any transfer, and UTC is set for each test so the fixed moment prints as 07:08:09.
 * Delivery failures never come back from write; each failed mail costs one line on standard error.
 */
#include "rookery/log/outputs/smtp_output.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "rookery/log/outputs/curl_transfer.hpp"
#include "tests/peers/peers.hpp"
#include "tests/unit/rookery/log/capture_sink.hpp"
#include "tests/unit/rookery/log/outputs/temp_dir.hpp"

namespace rookery::log::outputs {
namespace {

using namespace std::chrono_literals;

std::string smtp_options(const std::string& host, const std::string& more = "") {
    // Builds a full set of valid options for host, with more appended as further members. Where
    // more repeats a key such as "sendTos", the expected errors show that the appended value is
    // the one checked.
    return "{\"host\":\"" + host +
           "\",\"fromAddress\":\"app@example.org\",\"sendTos\":[\"ops@example.org\","
           "\"dev@example.org\"],\"subject\":\"app log\"" +
           (more.empty() ? "" : "," + more) + "}";
}

class SmtpOutputTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { start_curl(); }
    void SetUp() override { log::testing::use_utc(); }
    testing::TempDir dir;
    const std::chrono::system_clock::time_point at = log::testing::moment(7, 8, 9);
};

TEST_F(SmtpOutputTest, OptionsThatDoNotApply) {
    // The unclosed object in the second case is 21 bytes long, and its fault is reported at byte
    // 22, so positions count from 1 and point one past the end. The CR LF cases would otherwise
    // slip an extra recipient command or an extra header into the mail.
    const std::pair<std::string, std::string> cases[] = {
        {"", "options are not valid JSON (fault at byte 1)"},
        {"{\"password\": \"s3cret\"", "options are not valid JSON (fault at byte 22)"},
        {"{}", "option \"host\" is missing"},
        {"{\"host\": \"h:25\", \"sendTos\": [\"a@b\"]}",
         "option \"fromAddress\" is not a mail address"},
        {"{\"host\": \"h:25\", \"fromAddress\": \"a@b\"}", "option \"sendTos\" names no address"},
        {smtp_options("h:25", "\"sendTos\": \"ops@example.org\""),
         "option \"sendTos\" is not a list of texts"},
        {smtp_options("h:25", "\"sendTos\": [\"ops@example.org>\\r\\nRCPT TO:<x@y\"]"),
         "option \"sendTos\" holds a text that is not a mail address"},
        {smtp_options("h:25", "\"subject\": \"a\\r\\nBcc: x@y\""),
         "option \"subject\" holds a line break"},
        {smtp_options("h:25", "\"password\": 1234"), "option \"password\" is not a text"},
    };
    for (const auto& [options, error] : cases) {
        SCOPED_TRACE(options);
        SmtpOutput smtp;
        EXPECT_EQ(smtp.apply_options(options), error);
    }
}

TEST_F(SmtpOutputTest, EachLineIsOneMail) {
    peers::SmtpPeer peer(SMTP_PEER_SCRIPT, dir.path());
    SmtpOutput smtp;
    // Level 3 lets the error and emergency lines through and holds back the info line, so two
    // mails are expected.
    ASSERT_EQ(smtp.apply_options(smtp_options(peer.host(), "\"level\": 3")), std::nullopt);
    smtp.write(at, "[E]  disk almost full", Level::error);
    smtp.write(at, "[I]  above the level", Level::info);
    // A line of its own that is a single dot must not end the mail early.
    smtp.write(at, " [HTTP] first\n.\nlast", Level::emergency);
    smtp.flush();
    const auto mails = peer.mails();
    ASSERT_EQ(mails.size(), 2u);
    // Mails are recorded in write order, and each record is parsed as JSON from the peer.
    const auto first = nlohmann::json::parse(mails[0]);
    EXPECT_EQ(first["from"], "app@example.org");
    EXPECT_EQ(first["to"], nlohmann::json::array({"ops@example.org", "dev@example.org"}));
    EXPECT_FALSE(first["authenticated"].get<bool>());
    const std::string data = first["data"];
    // Headers and body use CR LF, and the body starts after the blank line that ends the headers.
    EXPECT_NE(data.find("Subject: app log\r\n"), std::string::npos) << data;
    EXPECT_NE(data.find("From: app@example.org\r\n"), std::string::npos) << data;
    EXPECT_NE(data.find("To: ops@example.org, dev@example.org\r\n"), std::string::npos) << data;
    EXPECT_TRUE(data.ends_with("\r\n\r\n2026/12/16 07:08:09.000 [E]  disk almost full\r\n"))
        << data;
    const std::string second = nlohmann::json::parse(mails[1])["data"];
    // Bare line breaks inside the text become CR LF, and the lone dot line comes back intact in
    // the data.
    EXPECT_TRUE(second.ends_with("\r\n\r\n2026/12/16 07:08:09.000  [HTTP] first\r\n.\r\nlast\r\n"))
        << second;
}

TEST_F(SmtpOutputTest, AuthWithUserNameAndPassword) {
    // The peer accepts only this user name and password.
    peers::SmtpPeer peer(SMTP_PEER_SCRIPT, dir.path(), "logger", "s3cret-pw");
    SmtpOutput good;
    ASSERT_EQ(good.apply_options(smtp_options(
                  peer.host(), "\"username\": \"logger\", \"password\": \"s3cret-pw\"")),
              std::nullopt);
    good.write(at, "[C]  authenticated", Level::critical);
    good.flush();
    ASSERT_EQ(peer.mails().size(), 1u);
    EXPECT_TRUE(nlohmann::json::parse(peer.mails()[0])["authenticated"].get<bool>());

    SmtpOutput bad;
    ASSERT_EQ(bad.apply_options(smtp_options(
                  peer.host(), "\"username\": \"logger\", \"password\": \"wrong-pw\"")),
              std::nullopt);
    ::testing::internal::CaptureStderr();
    bad.write(at, "[C]  refused", Level::critical);
    bad.flush();
    // A refused login shows up only on standard error, not in write's result, and that message
    // must not contain the password.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("unable to WriteMsg to adapter:smtp,error:mail: ")) << err;
    EXPECT_EQ(err.find("wrong-pw"), std::string::npos) << err;
    // The refused mail is not delivered, so the peer still holds only the first one.
    EXPECT_EQ(peer.mails().size(), 1u);
}

TEST_F(SmtpOutputTest, AServerThatIsGoneCostsOneLinePerMail) {
    SmtpOutput smtp;
    // Nothing listens on this port, so every connection fails.
    ASSERT_EQ(smtp.apply_options(smtp_options("127.0.0.1:" + std::to_string(peers::unused_port()))),
              std::nullopt);
    ::testing::internal::CaptureStderr();
    // write still returns std::nullopt; the failure shows only on standard error.
    EXPECT_EQ(smtp.write(at, "[E]  a", Level::error), std::nullopt);
    EXPECT_EQ(smtp.write(at, "[E]  b", Level::error), std::nullopt);
    smtp.flush();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Two writes give two lines: each failed mail is reported once, with no extra lines for
    // retries.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_TRUE(err.starts_with("unable to WriteMsg to adapter:smtp,error:mail: ")) << err;
}

// Credentials cross a network only under TLS; on this machine they may go plain.
TEST(LoopbackHost, WhichHostsAreThisMachine) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1:25", true},
        {"127.3.4.5:2525", true},
        {"localhost:25", true},
        {"[::1]:25", true},
        {"::1", true},
        {"smtp://127.0.0.1:25", true},
        {"smtp.example.org:587", false},
        {"10.0.0.1:25", false},
        {"[2001:db8::1]:25", false},
        {"128.0.0.1:25", false},
    };
    for (const auto& [host, loopback] : cases) {
        SCOPED_TRACE(host);
        EXPECT_EQ(is_loopback_host(host), loopback);
    }
}

}  // namespace
}  // namespace rookery::log::outputs
