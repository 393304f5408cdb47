/*
 * Tests ConnOutput, which sends each line, with its time header and without colour, to a stream or
 * datagram peer named by the net and addr options. apply_options must succeed before write. write
 * returns no error even when the peer cannot be reached and reports the failure on standard error
 * instead. flush is called before a peer's collector is checked. The peers helpers run local TCP,
 * Unix-socket and UDP collectors that record text per connection or per datagram.
 */
#include "rookery/log/outputs/conn_output.hpp"

#include <gtest/gtest.h>

#include "tests/peers/peers.hpp"
#include "tests/unit/rookery/log/capture_sink.hpp"
#include "tests/unit/rookery/log/outputs/temp_dir.hpp"

namespace rookery::log::outputs {
namespace {

using namespace std::chrono_literals;

std::string conn_options(const std::string& net, const std::string& addr,
                         const std::string& more = "") {
    // The members in more are inserted as written and nothing is escaped, so they must already be
    // valid JSON members.
    return "{\"net\":\"" + net + "\",\"addr\":\"" + addr + "\"" + (more.empty() ? "" : "," + more) +
           "}";
}

class ConnOutputTest : public ::testing::Test {
  protected:
    void SetUp() override { log::testing::use_utc(); }
    const std::chrono::system_clock::time_point at = log::testing::moment(8, 9, 10);
};

TEST_F(ConnOutputTest, OptionsThatDoNotApply) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "options are not valid JSON (fault at byte 1)"},
        {"{}", "option \"net\" names no network this output speaks: \"\""},
        {conn_options("sctp", "127.0.0.1:1"),
         "option \"net\" names no network this output speaks: \"sctp\""},
        {conn_options("tcp", ""), "option \"addr\" is missing"},
        {conn_options("tcp", "127.0.0.1:1", "\"reconnect\": \"yes\""),
         "option \"reconnect\" is not a boolean"},
        {conn_options("tcp", "127.0.0.1:1", "\"ReconnectOnMsg\": 0"),
         "option \"reconnectOnMsg\" is not a boolean"},
        {"{\"net\": [\"tcp\"]}", "option \"net\" is not a text"},
    };
    for (const auto& [options, error] : cases) {
        SCOPED_TRACE(options);
        ConnOutput conn;
        EXPECT_EQ(conn.apply_options(options), error);
    }
}

TEST_F(ConnOutputTest, LinesReachStreamPeersOverOneConnection) {
    testing::TempDir dir;
    peers::StreamCollector tcp;
    peers::StreamCollector unix_socket(dir / "peer.sock");
    // tcp and tcp4 both reach the same collector, and each ConnOutput opens its own connection.
    // That collector therefore ends with two connections holding the same two lines.
    const std::pair<std::string, std::string> peers_[] = {
        {"tcp", tcp.addr()}, {"tcp4", tcp.addr()}, {"unix", dir / "peer.sock"}};
    for (const auto& [net, addr] : peers_) {
        SCOPED_TRACE(net);
        ConnOutput conn;
        // Level 6 keeps the info and error lines and drops the debug line.
        ASSERT_EQ(conn.apply_options(conn_options(net, addr, "\"Level\": 6")), std::nullopt);
        EXPECT_EQ(conn.write(at, "[I]  one", Level::info), std::nullopt);
        EXPECT_EQ(conn.write(at, "[D]  above the level", Level::debug), std::nullopt);
        EXPECT_EQ(conn.write(at, "[E]  two", Level::error), std::nullopt);
        conn.flush();
    }
    const std::string two_lines =
        "2026/12/16 08:09:10.000 [I]  one\n2026/12/16 08:09:10.000 [E]  two\n";
    ASSERT_TRUE(peers::wait_until([&] { return tcp.text().size() == 2 * two_lines.size(); }));
    EXPECT_EQ(tcp.per_connection(), (std::vector<std::string>{two_lines, two_lines}));
    ASSERT_TRUE(unix_socket.wait_for_text("two\n"));
    EXPECT_EQ(unix_socket.per_connection(), std::vector<std::string>{two_lines});
}

TEST_F(ConnOutputTest, LinesReachADatagramPeer) {
    peers::DatagramCollector udp;
    ConnOutput conn;
    ASSERT_EQ(conn.apply_options(conn_options("udp", udp.addr())), std::nullopt);
    // Over udp each line is one datagram, so two writes give two datagrams.
    conn.write(at, "[W]  one", Level::warning);
    conn.write(at, "[W]  two", Level::warning);
    conn.flush();
    ASSERT_TRUE(peers::wait_until([&] { return udp.datagrams().size() == 2; }));
    EXPECT_EQ(udp.datagrams()[1], "2026/12/16 08:09:10.000 [W]  two\n");
}

TEST_F(ConnOutputTest, ReconnectOptions) {
    struct Case {
        const char* options;
        std::size_t connections;  // for three lines
    };
    const Case cases[] = {
        {"", 1},
        {"\"reconnect\": true", 1},  // only before the first line
        {"\"reconnectOnMsg\": true", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        peers::StreamCollector tcp;
        ConnOutput conn;
        ASSERT_EQ(conn.apply_options(conn_options("tcp", tcp.addr(), c.options)), std::nullopt);
        // Each line is 24 header bytes plus 7 body bytes (the tag, two spaces, one letter and a
        // line feed). Three lines make 93 bytes whichever reconnect option is set; only the number
        // of connections changes.
        for (const char* body : {"[I]  a", "[I]  b", "[I]  c"}) conn.write(at, body, Level::info);
        conn.flush();
        ASSERT_TRUE(tcp.wait_for_text("[I]  c\n"));
        EXPECT_EQ(tcp.connections(), c.connections);
        EXPECT_EQ(tcp.text().size(), 3 * (24 + 7));
    }
}

// A peer that never listened, or that goes away: one standard-error line per
// failed line, no hang; a peer that comes back gets the lines after that.
TEST_F(ConnOutputTest, APeerThatIsGoneCostsOneLinePerFailedWrite) {
    // unused_port gives a port nobody listens on, so every dial is refused at once.
    const unsigned short port = peers::unused_port();
    ConnOutput conn;
    ASSERT_EQ(conn.apply_options(conn_options("tcp", "127.0.0.1:" + std::to_string(port))),
              std::nullopt);
    ::testing::internal::CaptureStderr();
    const auto started = std::chrono::steady_clock::now();
    // write still returns no error. Each refused dial is printed instead, once per line, and the
    // three writes must finish within three seconds.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(conn.write(at, "[I]  lost", Level::info), std::nullopt);
    conn.flush();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    const std::string refused =
        "unable to WriteMsg to adapter:conn,error:dial tcp 127.0.0.1:" + std::to_string(port) +
        ": Connection refused\n";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), refused + refused + refused);
}

TEST_F(ConnOutputTest, APeerThatWentAwayAndCameBackGetsLinesAgain) {
    auto peer = std::make_unique<peers::StreamCollector>();
    const unsigned short port = peer->port();
    ConnOutput conn;
    ASSERT_EQ(conn.apply_options(conn_options("tcp", peer->addr())), std::nullopt);
    conn.write(at, "[I]  first", Level::info);
    conn.flush();
    ASSERT_TRUE(peer->wait_for_text("first\n"));
    // Destroying the collector closes both its listener and the open connection on that port.
    peer.reset();
    ::testing::internal::CaptureStderr();
    // The closed connection fails within a few writes, each failure one line;
    // then every line tries a new connection, which is refused.
    for (int i = 0; i < 4; ++i) {
        conn.write(at, "[I]  while away", Level::info);
        conn.flush();
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("unable to WriteMsg to adapter:conn,error:write tcp"), std::string::npos)
        << err;
    EXPECT_NE(err.find("Connection refused\n"), std::string::npos) << err;
    // Each write costs at most one standard-error line, so four writes give four lines or fewer.
    EXPECT_LE(std::count(err.begin(), err.end(), '\n'), 4);
    // A new collector on the same port gets the next line through a fresh connection. The lines
    // written while it was away were not kept for later.
    peers::StreamCollector back(port);
    conn.write(at, "[I]  back", Level::info);
    conn.flush();
    EXPECT_TRUE(back.wait_for_text("[I]  back\n"));
    EXPECT_EQ(back.text().find("while away"), std::string::npos);
}

}  // namespace
}  // namespace rookery::log::outputs
