// The administration server of a running program: its pages over HTTP after the
// program has served known requests, and its failure line when its port is taken.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "harness.hpp"

namespace {

using namespace e2e;
using nlohmann::json;

// The listconf test checks that none of these three texts appears on any administration page.
constexpr std::string_view xsrf_secret = "xsrf-key-not-for-eyes";
constexpr std::string_view cookie_secret = "00112233445566778899aabbccddeeff";
constexpr std::string_view mail_secret = "mail-password-not-for-eyes";

// Places each secret in a different setting shape: XSRFKey as plain text, securityKey inside JSON,
// the same again as JSON inside a JSON string, and a password inside a file log output's JSON.
std::string admin_conf(unsigned short port, unsigned short admin_port) {
    return listen_conf(
        port, "EnableAdmin = true\nAdminAddr = 127.0.0.1\nAdminPort = " +
                  std::to_string(admin_port) + "\nXSRFKey = " + std::string(xsrf_secret) +
                  "\nSessionProviderConfig = {\"securityKey\": \"" + std::string(cookie_secret) +
                  "\"}\nsessionConfig = {\"SessionProviderConfig\": \"{\\\"securityKey\\\": \\\"" +
                  std::string(cookie_secret) + "\\\"}\"}\n" +
                  "LogOutputs = console,;file,{\"filename\":\"logs/app.log\",\"password\":\"" +
                  std::string(mail_secret) + "\"}\n");
}

// Copies the repository's templates that "/" and the GET of "/getuser" render.
void write_views(const WorkDir& dir) {
    dir.write("views/index.tpl", repo_file("views/index.tpl"));
    dir.write("views/getusercontroller/get.tpl", repo_file("views/getusercontroller/get.tpl"));
}

// Waits until the administration server accepts connections.
bool admin_listens(unsigned short admin_port) {
    // 500 tries 10 ms apart, about five seconds in all.
    for (int i = 0; i < 500; ++i) {
        if (can_connect(admin_port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

Response get(unsigned short port, std::string_view target) {
    auto r = fetch(port, request("GET", target));
    // Throws rather than returning nothing, so a failing test names the target that got no answer.
    if (!r) throw std::runtime_error("no answer to " + std::string(target));
    return *r;
}

// Gives the first row whose path and method both match, or nullptr, which the statistics test uses
// to show a row is absent.
const json* find_row(const json& rows, std::string_view path, std::string_view method) {
    for (const json& r : rows)
        if (r["path"] == path && r["method"] == method) return &r;
    return nullptr;
}

// Each test gets a fresh work directory, an application port and an administration port, and a
// server started on them.
class AdminServer : public ::testing::Test {
  protected:
    void SetUp() override {
        port_ = free_port();
        admin_port_ = free_port();
        write_views(dir_);
        dir_.write("conf/app.conf", admin_conf(port_, admin_port_));
        server_ = std::make_unique<Server>(dir_, port_);
        // Prints the server's output streams when the administration port never opens.
        ASSERT_TRUE(admin_listens(admin_port_)) << server_->out() << server_->err();
    }

    WorkDir dir_;
    unsigned short port_ = 0, admin_port_ = 0;
    std::unique_ptr<Server> server_;
};

TEST_F(AdminServer, LogsItsStartLineAndShowsTheProcess) {
    EXPECT_TRUE(server_->wait_for_out(
        "Admin server Running on 127.0.0.1:" + std::to_string(admin_port_) + "\n"))
        << server_->out();

    const Response index = get(admin_port_, "/");
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.header("Content-Type"), "text/html; charset=utf-8");
    // The index page links to each of the other administration pages.
    for (const char* link : {"/qps", "/prof", "/healthcheck", "/task", "/listconf"})
        EXPECT_NE(index.body.find("href=\"" + std::string(link) + "\""), std::string::npos) << link;
    // The process id is shown in a table cell of its own.
    EXPECT_NE(index.body.find("<td>" + std::to_string(server_->pid()) + "</td>"), std::string::npos)
        << index.body;

    const json j = json::parse(get(admin_port_, "/?format=json").body);
    EXPECT_EQ(j["pid"], server_->pid());
    EXPECT_GE(j["uptime_seconds"].get<long>(), 0);
    EXPECT_EQ(j["started"].get<std::string>().size(), 20u);  // 2026-12-16T14:10:37Z

    const json prof = json::parse(get(admin_port_, "/prof?format=json").body);
    EXPECT_GT(prof["resident_bytes"].get<long>(), 0);
    EXPECT_GE(prof["virtual_bytes"].get<long>(), prof["resident_bytes"].get<long>());
    EXPECT_GE(prof["threads"].get<long>(), 3);  // main, HTTP workers, admin
    EXPECT_GE(prof["open_descriptors"].get<long>(), 3);
    EXPECT_NE(get(admin_port_, "/prof").body.find("Resident memory"), std::string::npos);
}

// Serves three /hello, two /, one POST /getuser and two unmatched paths, so five distinct path and
// method pairs.
TEST_F(AdminServer, StatisticsCountWhatTheRoadServed) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(get(port_, "/hello").body, "hello go");
    for (int i = 0; i < 2; ++i) EXPECT_EQ(get(port_, "/").status, 200);
    EXPECT_EQ(fetch(port_, request("POST", "/getuser",
                                   "Content-Type: application/x-www-form-urlencoded\r\n", "data=x"))
                  ->body,
              "you request pos data is x");
    EXPECT_EQ(get(port_, "/nosuch").status, 404);
    EXPECT_EQ(get(port_, "/%3Cb%3Ex").status, 404);  // the decoded path is what counts

    const Response qps = get(admin_port_, "/qps?format=json");
    EXPECT_EQ(qps.status, 200);
    EXPECT_EQ(qps.header("Content-Type"), "application/json; charset=utf-8");
    const json rows = json::parse(qps.body)["rows"];
    struct Want {
        const char* path;
        const char* method;
        const char* controller;
        int requests;
    };
    // Unmatched paths keep a row with an empty controller name.
    for (const Want& w :
         {Want{"/hello", "GET", "HelloController", 3}, Want{"/", "GET", "MainController", 2},
          Want{"/getuser", "POST", "GetUserController", 1}, Want{"/nosuch", "GET", "", 1},
          Want{"/<b>x", "GET", "", 1}}) {
        SCOPED_TRACE(w.path);
        const json* row = find_row(rows, w.path, w.method);
        ASSERT_NE(row, nullptr) << rows.dump(1);
        EXPECT_EQ((*row)["controller"], w.controller);
        EXPECT_EQ((*row)["requests"], w.requests);
        // Timings must be ordered min, average, max, with a positive total.
        EXPECT_LE((*row)["min_ns"].get<long>(), (*row)["avg_ns"].get<long>());
        EXPECT_LE((*row)["avg_ns"].get<long>(), (*row)["max_ns"].get<long>());
        EXPECT_GT((*row)["total_ns"].get<long>(), 0);
    }
    // The administration pages' own requests are not the application's.
    EXPECT_EQ(find_row(rows, "/qps", "GET"), nullptr);
    // Exactly the five pairs served by the application, nothing from the administration server's
    // own requests.
    EXPECT_EQ(rows.size(), 5u) << rows.dump(1);

    const std::string html = get(admin_port_, "/qps").body;
    EXPECT_NE(
        html.find("<td>/hello</td><td>GET</td><td>HelloController</td><td class=\"n\">3</td>"),
        std::string::npos)
        << html;
    // The decoded path "<b>x" must appear escaped in the HTML table, never as markup.
    EXPECT_EQ(html.find("<b>x"), std::string::npos);
    EXPECT_NE(html.find("&lt;b&gt;x"), std::string::npos) << html;
}

TEST_F(AdminServer, ListconfShowsTheConfigurationWithoutItsSecrets) {
    for (const char* target : {"/listconf", "/listconf?format=json"}) {
        SCOPED_TRACE(target);
        const Response r = get(admin_port_, target);
        EXPECT_EQ(r.status, 200);
        // Both the HTML and the JSON form are searched for every secret.
        for (std::string_view secret : {xsrf_secret, cookie_secret, mail_secret})
            EXPECT_EQ(r.body.find(secret), std::string::npos) << secret << "\n" << r.body;
    }
    const json j = json::parse(get(admin_port_, "/listconf?format=json").body);
    std::map<std::string, json> settings;
    for (const json& s : j["settings"]) settings[s["key"].get<std::string>()] = s["value"];
    // Secrets are replaced by six asterisks wherever they sit, including inside nested JSON.
    EXPECT_EQ(settings["XSRFKey"], "******");
    EXPECT_EQ(settings["AdminPort"], admin_port_);
    EXPECT_EQ(settings["HTTPAddr"], "127.0.0.1");
    // The JSON value comes back re-serialized, without the spaces the configuration file had.
    EXPECT_EQ(settings["SessionProviderConfig"], R"({"securityKey":"******"})");
    EXPECT_EQ(settings["LogOutputs"]["file"], R"({"filename":"logs/app.log","password":"******"})");
    // sessionConfig holds JSON inside a string, so only the presence of a mask is checked.
    EXPECT_NE(settings["sessionConfig"].get<std::string>().find("******"), std::string::npos);

    // Routes are listed in install order, which puts "/getuser" third.
    ASSERT_EQ(j["routes"].size(), 3u) << j["routes"].dump(1);
    const json& getuser = j["routes"][2];
    EXPECT_EQ(getuser["pattern"], "/getuser");
    EXPECT_EQ(getuser["controller"], "GetUserController");
    EXPECT_EQ(getuser["methods"], (json{"GET", "POST"}));
    EXPECT_EQ(getuser["mapping"], (json{{"GET", "Get"}, {"POST", "Post"}}));
    // A route registered without a mapping lists 16 methods rather than a chosen few.
    EXPECT_EQ(j["routes"][0]["methods"].size(), 16u);
    EXPECT_EQ(j["static"], (json::array({{{"prefix", "/static"}, {"directory", "static"}}})));
}

TEST_F(AdminServer, HealthChecksAndTasksAreEmptyTablesAndOtherRequestsAreRefused) {
    for (const char* page : {"/healthcheck", "/task"}) {
        SCOPED_TRACE(page);
        EXPECT_EQ(get(admin_port_, page).status, 200);
        const Response r = get(admin_port_, std::string(page) + "?format=json");
        EXPECT_EQ(r.status, 200);
        const json j = json::parse(r.body);
        // Takes the first member of the JSON object, whatever its key, and expects an empty array.
        EXPECT_EQ(j.begin().value(), json::array()) << r.body;
    }
    EXPECT_EQ(get(admin_port_, "/nosuch").status, 404);
    // The administration port serves only its own pages.
    EXPECT_EQ(get(admin_port_, "/hello").status, 404);  // the application's pages are not here
    const auto post = fetch(admin_port_, request("POST", "/qps", {}, "x=1"));
    ASSERT_TRUE(post);
    // A POST to an administration page is refused with 405, and the Allow header names the methods
    // accepted.
    EXPECT_EQ(post->status, 405);
    EXPECT_EQ(post->header("Allow"), "GET, HEAD");
}

// A socket that listens on 127.0.0.1:port while it lives.
class PortHolder {
  public:
    // Binds and listens so that the server's later bind on the same port fails with "address
    // already in use"; throws when the port cannot be taken here.
    explicit PortHolder(unsigned short port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0)
            throw std::runtime_error("cannot hold the port");
    }
    // Closing the socket releases the port when the holder goes out of scope.
    ~PortHolder() { ::close(fd_); }

  private:
    int fd_ = -1;
};

TEST(AdminServerFailure, ATakenPortIsLoggedAndTheApplicationGoesOn) {
    WorkDir dir;
    const unsigned short port = free_port(), admin_port = free_port();
    PortHolder holder(admin_port);
    write_views(dir);
    dir.write("conf/app.conf",
              listen_conf(port, "EnableAdmin = true\nAdminAddr = 127.0.0.1\nAdminPort = " +
                                    std::to_string(admin_port) + "\n"));
    Server server(dir, port);
    // The expected line: two spaces after the colon, the bind error, then the server's process id.
    const std::string line =
        "Admin ListenAndServe:  listen tcp 127.0.0.1:" + std::to_string(admin_port) +
        ": bind: address already in use " + std::to_string(server.pid()) + "\n";
    EXPECT_TRUE(server.wait_for_out(line)) << server.out();
    // The failure is logged at the "[C]" level.
    EXPECT_NE(server.out().find("[C]"), std::string::npos);
    // The start line is still logged, even though the bind then fails.
    EXPECT_NE(server.out().find("Admin server Running on 127.0.0.1:" + std::to_string(admin_port)),
              std::string::npos);
    // No stop signal: the application still serves.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // After the pause the application port still answers /hello as usual.
    EXPECT_EQ(get(port, "/hello").body, "hello go");
}

}  // namespace
