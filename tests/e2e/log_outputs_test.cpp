// The log outputs of "LogOutputs" in the real program, each against a peer that the
// test starts on loopback: files, a network connection, mail and two chat web hooks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "harness.hpp"
#include "tests/peers/peers.hpp"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

// Reads the whole file as bytes; a file that does not exist yet yields an empty string, so the
// polling waits below simply see zero lines until the program has written.
std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits on newline with getline: "a\nb\n" gives two lines, not three, and an unfinished last line
// still counts, so sizes compare directly with the number of records written.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Puts the LogOutputs line ahead of any further settings in more; outputs is a semicolon-separated
// list of kind,options entries whose options are JSON, possibly empty or deliberately broken as
// some tests need.
std::string conf_with(unsigned short port, const std::string& outputs,
                      const std::string& more = "") {
    return listen_conf(port, "LogOutputs = " + outputs + "\n" + more);
}

// ASSERT_TRUE here returns only from this helper, so a missing answer fails the test but the
// caller keeps running.
void get_hello(unsigned short port) {
    const auto answer = fetch(port, request("GET", "/hello"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "hello go");
}

TEST(LogOutputs, FileTakesTheStartLineAndAccessRecordsWithoutColour) {
    WorkDir dir;
    const unsigned short port = free_port();
    // The options ask for mode 0640 on the created file; access records are on, so the one request
    // adds exactly one line.
    dir.write("conf/app.conf", conf_with(port, R"(file,{"filename":"logs/app.log","perm":"0640"})",
                                         "AccessLogs = true\n"));
    Server server(dir, port);
    const auto path = dir.path() / "logs/app.log";
    get_hello(port);
    // Two lines: the start line and the access record of the single request.
    ASSERT_TRUE(peers::wait_until([&] { return lines_of(read(path)).size() == 2; }));
    const auto lines = lines_of(read(path));
    // The first 23 characters are skipped before looking for the info tag and the source location;
    // the next check pins the end of the start line, including the port.
    EXPECT_TRUE(contains(lines[0].substr(23), " [I] [run.cpp:")) << lines[0];
    EXPECT_TRUE(
        lines[0].ends_with("]  http server Running on http://127.0.0.1:" + std::to_string(port)))
        << lines[0];
    EXPECT_TRUE(contains(lines[1], "\"GET /hello HTTP/1.1 200 0\"")) << lines[1];
    EXPECT_FALSE(contains(read(path), "\x1b")) << "no colour in files";
    // Masking with perms::all compares only the permission bits with the requested 0640.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));
    EXPECT_EQ(server.out(), "") << "the console is not among the outputs";
    EXPECT_EQ(server.err(), "");
}

TEST(LogOutputs, MultifileSeparatesTheLevelsItNames) {
    WorkDir dir;
    const unsigned short port = free_port();
    // Multifile writes every line to app.log and, for each level named in separate, also to
    // app.<level>.log beside it.
    dir.write(
        "conf/app.conf",
        conf_with(port, R"(multifile,{"filename":"logs/app.log","separate":["info","emergency"]})",
                  "AccessLogs = true\n"));
    Server server(dir, port);
    get_hello(port);
    ASSERT_TRUE(
        peers::wait_until([&] { return lines_of(read(dir.path() / "logs/app.log")).size() == 2; }));
    // The start line is the only info line, so app.info.log holds just that one.
    const auto info = lines_of(read(dir.path() / "logs/app.info.log"));
    ASSERT_EQ(info.size(), 1u);
    EXPECT_TRUE(contains(info[0], "http server Running on")) << info[0];
    // Access records are untagged and so count as level 0.
    const auto emergency = lines_of(read(dir.path() / "logs/app.emergency.log"));
    ASSERT_EQ(emergency.size(), 1u);
    EXPECT_TRUE(contains(emergency[0], "GET /hello")) << emergency[0];
}

TEST(LogOutputs, ConnSendsLinesToATcpPeer) {
    peers::StreamCollector peer;
    WorkDir dir;
    const unsigned short port = free_port();
    dir.write("conf/app.conf",
              conf_with(port, R"(conn,{"net":"tcp","addr":")" + peer.addr() + R"("})",
                        "AccessLogs = true\n"));
    Server server(dir, port);
    get_hello(port);
    // Waiting for the request's text means the start line, which was sent first, is already in the
    // collected text.
    ASSERT_TRUE(peer.wait_for_text("GET /hello"));
    const auto lines = lines_of(peer.text());
    EXPECT_TRUE(contains(lines[0], "http server Running on")) << lines[0];
    // Both lines went over a single TCP connection, not one connection per line.
    EXPECT_EQ(peer.connections(), 1u);
}

// A peer that never listened costs one standard-error line per line; the other
// outputs get every line and the requests are answered.
TEST(LogOutputs, AConnPeerThatIsGoneLeavesTheOtherOutputsWorking) {
    WorkDir dir;
    const unsigned short port = free_port();
    // unused_port gives a loopback port where nothing listens, so each dial is refused.
    const std::string gone = "127.0.0.1:" + std::to_string(peers::unused_port());
    dir.write("conf/app.conf",
              conf_with(port,
                        R"(conn,{"net":"tcp","addr":")" + gone +
                            R"("};file,{"filename":"app.log"};console,{"color":false})",
                        "AccessLogs = true\n"));
    Server server(dir, port);
    for (int i = 0; i < 3; ++i) get_hello(port);
    // Three requests plus the start line make four lines in the file.
    ASSERT_TRUE(
        peers::wait_until([&] { return lines_of(read(dir.path() / "app.log")).size() == 4; }));
    const std::string refused =
        "unable to WriteMsg to adapter:conn,error:dial tcp " + gone + ": Connection refused\n";
    ASSERT_TRUE(peers::wait_until([&] { return lines_of(server.err()).size() == 4; }));
    std::string expected;
    // Four identical refusal lines and nothing else: the exact match rules out any other
    // standard-error output.
    for (int i = 0; i < 4; ++i) expected += refused;
    EXPECT_EQ(server.err(), expected);
    // The console, with colour off, also got all four lines.
    EXPECT_EQ(lines_of(server.out()).size(), 4u);
}

TEST(LogOutputs, SmtpMailsEachLineWithAuthAndNeverShowsThePassword) {
    WorkDir dir;
    // The peer script takes this user name and password and records each mail as a JSON text whose
    // from, to, authenticated and data fields are read below.
    peers::SmtpPeer peer(CORVANE_SOURCE_DIR "/tests/peers/smtp_peer.py", dir.path(), "corvane",
                         "Pw-e2e-secret");
    const unsigned short port = free_port();
    dir.write(
        "conf/app.conf",
        conf_with(
            port,
            R"(smtp,{"host":")" + peer.host() +
                R"(","username":"corvane","password":"Pw-e2e-secret",)"
                R"("fromAddress":"corvane@example.org","sendTos":["ops@example.org"],)"
                R"("subject":"corvane log","level":6};file,{"filename":"app.log"};console,)"));
    Server server(dir, port);
    // Only the start line is expected as mail; delivery gets up to ten seconds.
    ASSERT_TRUE(peers::wait_until([&] { return peer.mails().size() == 1; }, 10s));
    const auto mail = nlohmann::json::parse(peer.mails()[0]);
    EXPECT_EQ(mail["from"], "corvane@example.org");
    EXPECT_EQ(mail["to"], nlohmann::json::array({"ops@example.org"}));
    EXPECT_TRUE(mail["authenticated"].get<bool>());
    const std::string data = mail["data"];
    // Mail data lines end in CRLF, so the start line is matched together with its \r\n.
    EXPECT_TRUE(contains(data, "Subject: corvane log\r\n")) << data;
    EXPECT_TRUE(contains(
        data, "]  http server Running on http://127.0.0.1:" + std::to_string(port) + "\r\n"))
        << data;
    // The console and file outputs see the same lines as the mail output, yet the password must
    // appear in none of stdout, stderr or the log file.
    for (const std::string& seen : {server.out(), server.err(), read(dir.path() / "app.log")})
        EXPECT_FALSE(contains(seen, "Pw-e2e-secret")) << seen;
}

// The last line before the process ends, a server that cannot listen, still goes out
// as a mail: queued lines get a few seconds at exit.
TEST(LogOutputs, TheLastLineBeforeTheEndIsStillMailed) {
    // first_dir runs a plain server on the port, so the server under test cannot listen there.
    WorkDir first_dir, dir;
    peers::SmtpPeer peer(CORVANE_SOURCE_DIR "/tests/peers/smtp_peer.py", dir.path());
    const unsigned short port = free_port();
    first_dir.write("conf/app.conf", listen_conf(port));
    Server first(first_dir, port);
    dir.write(
        "conf/app.conf",
        conf_with(port,
                  R"(smtp,{"host":")" + peer.host() +
                      R"(","fromAddress":"corvane@example.org","sendTos":["ops@example.org"],)"
                      R"("subject":"corvane down","level":2})"));
    // run_to_exit waits for the process to end; the status is still 0 although it could not
    // listen.
    const Exit run = run_to_exit(dir);
    EXPECT_EQ(run.status, 0);
    // Checked without any waiting: the mail must already be at the peer once the process has
    // ended.
    ASSERT_EQ(peer.mails().size(), 1u);
    const std::string data = nlohmann::json::parse(peer.mails()[0])["data"];
    // The mailed line is the critical one carrying the listen error.
    EXPECT_TRUE(contains(data, "[C] [run.cpp:")) << data;
    EXPECT_TRUE(contains(data, "ListenAndServe: ")) << data;
}

TEST(LogOutputs, AnOutputThatCannotBeAddedShowsItsPasswordMasked) {
    WorkDir dir;
    const unsigned short port = free_port();
    dir.write(
        "conf/app.conf",
        conf_with(port, R"(console,;smtp,{"host":"127.0.0.1:25","password":"Pw-e2e-secret"})"));
    Server server(dir, port);
    // The program still starts and serves despite the failed output.
    ASSERT_TRUE(server.wait_for_out("http server Running"));
    // Two lines on stderr: the logger's reason, then the configuration with the password value
    // shown as six asterisks.
    EXPECT_EQ(server.err(),
              "rookery::log::Logger::add_output: option \"fromAddress\" is not a mail address\n"
              "smtp with the config "
              "\"{\\\"host\\\":\\\"127.0.0.1:25\\\",\\\"password\\\":\\\"******\\\"}\" "
              "got err:option \"fromAddress\" is not a mail address\n");
}

// Options that are not JSON, of the wrong type or unknown, a directory that cannot be
// made and a full disk: each fault is told on standard error, and the outputs that
// work get every line.
TEST(LogOutputs, BadOptionsAndFullDisksLeaveTheOtherOutputsWorking) {
    // The hook answers 200, so the slack output's post succeeds.
    peers::StreamCollector hook;
    hook.answer_http(200);
    WorkDir dir;
    // A regular file named plain, so making the directory plain for the file output fails.
    dir.write("plain", "a file where a directory should be\n");
    const unsigned short port = free_port();
    // Lines of kinds in the order the reset adds them (by name).
    dir.write("conf/app.conf",
              conf_with(port, R"(conn,{"net":"tcp",;console,{"color":false};)"
                              R"(file,{"filename":"plain/app.log"};)"
                              R"(multifile,{"filename":"/dev/full","rotate":false,"level":"6"};)"
                              R"(slack,{"webhookurl":"http://)" +
                                  hook.addr() +
                                  R"(/h","nosuchkey":[1,2]};smtp,{"filename":"/dev/full"})"));
    // Each entry has its own fault: conn's options stop mid-object, file's directory is a file,
    // multifile's level is a string, slack carries an unknown key and smtp has no host; only
    // console and slack are added.
    Server server(dir, port);
    // The conn fault is reported at byte 14, one past the thirteen bytes of its cut-off options.
    ASSERT_TRUE(server.wait_for_out("http server Running"));
    // The hook's single body shows that the unknown key did not stop the slack output.
    ASSERT_TRUE(peers::wait_until([&] { return hook.bodies().size() == 1; }));
    // For each output that cannot be added: the logger's line, then the configuration's.
    EXPECT_EQ(
        server.err(),
        "rookery::log::Logger::add_output: options are not valid JSON (fault at byte 14)\n"
        "conn with the config \"{\\\"net\\\":\\\"tcp\\\",\" got err:options are not valid "
        "JSON (fault at byte 14)\n"
        "rookery::log::Logger::add_output: mkdir plain: Not a directory\n"
        "file with the config \"{\\\"filename\\\":\\\"plain/app.log\\\"}\" got err:mkdir "
        "plain: Not a directory\n"
        "rookery::log::Logger::add_output: option \"level\" is not an integer\n"
        "multifile with the config \"{\\\"filename\\\":\\\"/dev/full\\\",\\\"rotate\\\":false,"
        "\\\"level\\\":\\\"6\\\"}\" got err:option \"level\" is not an integer\n"
        "rookery::log::Logger::add_output: option \"host\" is missing\n"
        "smtp with the config \"{\\\"filename\\\":\\\"/dev/full\\\"}\" got err:option \"host\" "
        "is missing\n");
    // Access records are off, so the request adds no console line: only the start line is on
    // stdout.
    get_hello(port);
    EXPECT_EQ(lines_of(server.out()).size(), 1u);
}

// Every failed write to a full disk is told; lines that share a write share its line.
TEST(LogOutputs, AFullDiskIsToldAndTheConsoleKeepsEveryLine) {
    WorkDir dir;
    const unsigned short port = free_port();
    // /dev/full can be opened, but every write to it fails for lack of space, so the file output
    // errs on each line while the console keeps them all.
    dir.write("conf/app.conf",
              conf_with(port, R"(file,{"filename":"/dev/full","rotate":false};console,)",
                        "AccessLogs = true\n"));
    Server server(dir, port);
    get_hello(port);
    get_hello(port);
    // The start line and two access records make three console lines.
    ASSERT_TRUE(peers::wait_until([&] { return lines_of(server.out()).size() == 3; }));
    ASSERT_TRUE(peers::wait_until([&] { return !server.err().empty(); }));
    // A short pause lets error lines for the later writes arrive before stderr is read.
    std::this_thread::sleep_for(50ms);
    const auto err = lines_of(server.err());
    // At most three, one per line written.
    EXPECT_LE(err.size(), 3u);
    for (const auto& line : err)
        EXPECT_EQ(
            line,
            "unable to WriteMsg to adapter:file,error:write /dev/full: No space left on device");
}

TEST(LogOutputs, SlackAndJianliaoPostTheLineToTheirHooks) {
    peers::StreamCollector slack, jianliao;
    // Each collector answers HTTP 200 to every post.
    slack.answer_http(200);
    jianliao.answer_http(200);
    WorkDir dir;
    const unsigned short port = free_port();
    dir.write("conf/app.conf",
              conf_with(port, R"(slack,{"webhookurl":"http://)" + slack.addr() +
                                  R"(/services/T/B/x"};jianliao,{"webhookurl":"http://)" +
                                  jianliao.addr() +
                                  R"(/v2/hook","authorname":"corvane","title":"start"})"));
    Server server(dir, port);
    ASSERT_TRUE(peers::wait_until([&] { return slack.bodies().size() == 1; }));
    ASSERT_TRUE(peers::wait_until([&] { return jianliao.bodies().size() == 1; }));
    const auto to_slack = nlohmann::json::parse(slack.bodies()[0]);
    EXPECT_TRUE(contains(to_slack["text"], "http server Running on")) << to_slack;
    // The slack body carries only the text field.
    EXPECT_EQ(to_slack.size(), 1u);
    const auto to_jianliao = nlohmann::json::parse(jianliao.bodies()[0]);
    // The jianliao options authorname and title come out as authorName and title, next to the same
    // text as the slack post.
    EXPECT_EQ(to_jianliao["authorName"], "corvane");
    EXPECT_EQ(to_jianliao["title"], "start");
    EXPECT_EQ(to_jianliao["text"], to_slack["text"]);
    // The first connection's raw request posts to the path taken from the webhook URL.
    EXPECT_TRUE(slack.per_connection()[0].starts_with("POST /services/T/B/x HTTP/1.1\r\n"));
}

// The program under Debian's faketime, started two seconds before a local midnight
// or full hour: the rotation task renames the file at the boundary although no line
// comes, and the line after it goes to a fresh file.
TEST(LogOutputs, RotationAtMidnightAndAtTheFullHourUnderFaketime) {
    // Each case gives a name for the trace, the faked start, the extra file options and the name
    // the rotated file must get.
    struct Case {
        const char* name;
        const char* fake_start;
        const char* options;
        const char* rotated;
    };
    const Case cases[] = {
        {"midnight", "@2026-12-16 23:59:58", "", "app.2026-12-16.001.log"},
        {"full hour", "@2026-12-16 14:59:58", R"(,"hourly":true)", "app.2026121614.001.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir dir;
        const unsigned short port = free_port();
        dir.write(
            "conf/app.conf",
            conf_with(port, std::string(R"(file,{"filename":"logs/app.log")") + c.options + "}",
                      "AccessLogs = true\n"));
        // LD_PRELOAD loads libfaketime into the program, and a FAKETIME value starting with @ sets
        // its clock to that moment and lets it run on; TZ set to UTC makes the local boundaries
        // UTC ones.
        Server server(dir, port,
                      {{"LD_PRELOAD", "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"},
                       {"FAKETIME", c.fake_start},
                       // Only the wall clock moves: time-outs keep to the real one.
                       {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
                       {"TZ", "UTC"},
                       // The sanitizer runtime then no longer comes first; that is fine here.
                       {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
        const auto rotated = dir.path() / "logs" / c.rotated;
        // The rotated file must appear within eight seconds and hold the start line.
        ASSERT_TRUE(peers::wait_until([&] { return std::filesystem::exists(rotated); }, 8s));
        EXPECT_TRUE(contains(read(rotated), "http server Running on")) << read(rotated);
        get_hello(port);
        ASSERT_TRUE(peers::wait_until(
            [&] { return contains(read(dir.path() / "logs/app.log"), "GET /hello"); }));
        // Only the access record is in the fresh app.log; the start line stayed in the rotated
        // file.
        EXPECT_EQ(lines_of(read(dir.path() / "logs/app.log")).size(), 1u);
        EXPECT_EQ(server.err(), "");
    }
}

// 64 connections at once with access records on and a small "maxlines": every record
// lands once and whole, across all the rotations.
TEST(LogOutputs, ABurstFromManyConnectionsLosesNoRecordAcrossRotations) {
    WorkDir dir;
    const unsigned short port = free_port();
    dir.write("conf/app.conf",
              conf_with(port, R"(file,{"filename":"logs/access.log","maxlines":250})",
                        "AccessLogs = true\nAccessLogsFormat = APACHE_FORMAT\n"));
    Server server(dir, port);
    // 64 threads each send 40 requests over one kept connection: 2560 requests in all.
    constexpr int connections = 64, per_connection = 40;
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int c = 0; c < connections; ++c)
        clients.emplace_back([&, c] {
            Connection conn(port);
            for (int i = 0; i < per_connection; ++i) {
                conn.send(
                    request("GET", "/hello?c=" + std::to_string(c) + "&i=" + std::to_string(i)));
                // Only answers with status 200 are counted.
                if (auto answer = conn.read_response(); answer && answer->status == 200) ++answered;
            }
        });
    for (auto& client : clients) client.join();
    ASSERT_EQ(answered, connections * per_connection);
    const std::size_t expected = connections * per_connection + 1;  // and the start line
    // Collects the lines of every file in logs, rotated ones included, in no fixed order.
    auto all_lines = [&] {
        std::vector<std::string> lines;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "logs"))
            for (auto& line : lines_of(read(entry.path()))) lines.push_back(std::move(line));
        return lines;
    };
    // Waiting for at least the expected count and then requiring exactly it catches duplicated
    // records.
    ASSERT_TRUE(peers::wait_until([&] { return all_lines().size() >= expected; }));
    const auto lines = all_lines();
    EXPECT_EQ(lines.size(), expected);
    std::set<std::string> requests;
    for (const auto& line : lines) {
        if (contains(line, "http server Running")) continue;
        const auto start = line.find("\"GET /hello?c=");
        ASSERT_NE(start, std::string::npos) << line;
        ASSERT_TRUE(contains(line.substr(start), " HTTP/1.1 200 0\"")) << line;
        // The key runs from the opening quote to the space after the target, e.g. "GET
        // /hello?c=3&i=7; start+5 skips the quote, GET and the space so the search finds the space
        // after the target.
        requests.insert(line.substr(start, line.find(' ', start + 5) - start));
    }
    // 2560 distinct targets among 2561 lines in all means each record appears exactly once.
    EXPECT_EQ(requests.size(), static_cast<std::size_t>(connections * per_connection));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(dir.path() / "logs"))
        ++files;
    // With 250 lines per file, 2561 lines fill 10 files and leave 61 for an eleventh: 2561 / 250 +
    // 1 = 11.
    EXPECT_EQ(files, expected / 250 + 1);
    EXPECT_EQ(server.err(), "");
}

}  // namespace
