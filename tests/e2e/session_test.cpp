// User sessions through the program, with a client that keeps its cookies.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "cookie_client.hpp"
#include "harness.hpp"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// Reports whether text is a session id: 32 lower-case hex digits.
bool is_id(std::string_view text) {
    // Empty text fails the size check, so the empty result of issued_id never counts as an id.
    return text.size() == 32 &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The session id that a Set-Cookie of the answer carries, or empty text.
std::string issued_id(const CookieClient::Answer& a) {
    // rfind(prefix, 0) == 0 is a prefix test, and 17 is the length of "rookerysessionID="; the id
    // ends at the first ';', or at the end of the value when there is none, since npos - 17 still
    // asks for more than is left.
    for (const std::string& v : a.all("Set-Cookie"))
        if (v.rfind("rookerysessionID=", 0) == 0) return v.substr(17, v.find(';') - 17);
    return {};
}

// Permission bits of p from stat, with setuid, setgid and sticky included; 0 when stat fails, so a
// missing path fails any comparison with 0700 or 0600.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(Sessions, OneIdFollowsTheClientAndItsCookieHasTheAttributes) {
    WorkDir dir;
    const unsigned short port = free_port();
    dir.write("conf/app.conf", listen_conf(port, "SessionOn = true\n"));
    Server server(dir, port);
    CookieClient client(port);

    const auto first = client.get("/hello");
    EXPECT_EQ(first.body, "hello go");
    const auto cookies = first.all("Set-Cookie");
    // Exactly one Set-Cookie on the first answer.
    ASSERT_EQ(cookies.size(), 1u);
    const std::string id = issued_id(first);
    EXPECT_TRUE(is_id(id)) << cookies[0];
    // Without a lifetime setting the cookie has no Max-Age.
    EXPECT_EQ(cookies[0], "rookerysessionID=" + id + "; Path=/; HttpOnly; SameSite=Lax");

    // The client holds it now; the server neither issues another nor repeats it.
    for (const char* target : {"/hello", "/", "/getuser", "/nosuch"}) {
        // Even the 404 of /nosuch keeps the session without issuing its cookie again.
        SCOPED_TRACE(target);
        const auto again = client.get(target);
        EXPECT_TRUE(again.all("Set-Cookie").empty());
        EXPECT_EQ(client.cookie("rookerysessionID"), id);
    }

    // An id the server never issued is replaced, not adopted.
    const std::string chosen(32, 'a');
    // The chosen value has the shape of a real id, 32 lower-case hex digits.
    client.put_cookie("rookerysessionID", chosen);
    const std::string replaced = issued_id(client.get("/hello"));
    EXPECT_TRUE(is_id(replaced));
    EXPECT_NE(replaced, chosen);
    // The replacement also differs from the earlier id, so the old session is not brought back
    // either.
    EXPECT_NE(replaced, id);
}

TEST(Sessions, AFileSessionSurvivesARestart) {
    WorkDir dir;
    const unsigned short port = free_port();
    dir.write("conf/app.conf", listen_conf(port,
                                           "SessionOn = true\nSessionProvider = file\n"
                                           "SessionProviderConfig = var/sessions\n"
                                           "SessionCookieLifeTime = 3600\n"));
    // The client outlives both servers, so the cookie from the first run is sent to the second.
    CookieClient client(port);
    std::string id;
    {
        Server server(dir, port);
        const auto a = client.get("/hello");
        id = issued_id(a);
        ASSERT_TRUE(is_id(id));
        // SessionCookieLifeTime = 3600 adds Max-Age=3600 to the cookie.
        EXPECT_EQ(a.all("Set-Cookie")[0],
                  "rookerysessionID=" + id + "; Path=/; Max-Age=3600; HttpOnly; SameSite=Lax");
        // The provider makes var and var/sessions with owner-only access and keeps each session in
        // a file named after its id, readable and writable by the owner only.
        EXPECT_EQ(mode_of(dir.path() / "var"), 0700u);
        EXPECT_EQ(mode_of(dir.path() / "var/sessions"), 0700u);
        EXPECT_EQ(mode_of(dir.path() / "var/sessions" / id), 0600u);
        // Ends the first server inside the block, before a second one starts on the same port and
        // directory.
        EXPECT_EQ(server.stop(), -1);
    }
    Server again(dir, port);
    // With a lifetime the cookie is renewed on each request: with the same id.
    EXPECT_EQ(issued_id(client.get("/hello")), id);
    EXPECT_EQ(issued_id(client.get("/getuser")), id);
}

TEST(Sessions, ASessionThatCannotBeStartedIsAnswered503AndLogged) {
    WorkDir dir;
    const unsigned short port = free_port();
    dir.write("conf/app.conf", listen_conf(port,
                                           "SessionOn = true\nSessionProvider = file\n"
                                           "SessionProviderConfig = sessions\n"));
    // The directory is swapped for a file only after start-up.
    Server server(dir, port);
    // A file where the directory was: no session file can be made there, even by root.
    fs::remove_all(dir.path() / "sessions");
    dir.write("sessions", "not a directory");
    CookieClient client(port);
    for (const char* target : {"/hello", "/nosuch"}) {
        SCOPED_TRACE(target);
        const auto a = client.get(target);
        // Routed and unrouted paths alike get 503, with no cookie issued.
        EXPECT_EQ(a.status, 503);
        EXPECT_NE(a.body.find("Service Unavailable"), std::string::npos) << a.body;
        EXPECT_TRUE(a.all("Set-Cookie").empty());
    }
    const std::string want = "session: cannot create the session file sessions/";
    ASSERT_TRUE(server.wait_for_out(want)) << server.out();
    const std::string out = server.out();
    const std::size_t at = out.find(want);
    // Cuts out the whole log line around the message: rfind finds the newline before it, and +1
    // gives the line's start, or 0 when the message is on the first line, since npos + 1 wraps to
    // 0.
    const std::string line =
        out.substr(out.rfind('\n', at) + 1, out.find('\n', at) - out.rfind('\n', at) - 1);
    EXPECT_NE(line.find("[E]"), std::string::npos) << line;
    // The system's error text closes the line.
    EXPECT_NE(line.find(": Not a directory"), std::string::npos) << line;
}

TEST(Sessions, TheIdTravelsInTheHeaderOrTheQueryWhenSwitchedOn) {
    struct Case {
        const char* name;
        const char* conf;
        bool header, query;
    };
    const std::vector<Case> cases{
        {"both off", "", false, false},
        {"header", "SessionEnableSidInHTTPHeader = true\n", true, false},
        {"query", "SessionEnableSidInURLQuery = true\n", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir dir;
        const unsigned short port = free_port();
        // Each case runs its own server with sessions on plus that case's setting.
        dir.write("conf/app.conf", listen_conf(port, std::string("SessionOn = true\n") + c.conf));
        Server server(dir, port);
        const auto first = fetch(port, request("GET", "/hello"));
        ASSERT_TRUE(first);
        const std::string set = first->header("Set-Cookie").value_or("");
        // The id is taken from the cookie: its 32 digits follow the 17 characters of the name and
        // '='.
        const std::string id = set.substr(17, 32);
        // The id goes out in a response header only when the header setting is on.
        EXPECT_EQ(first->header("Rookerysessionid").has_value(), c.header);
        // When sent it equals the cookie's id; when absent, value_or(id) lets the check pass.
        EXPECT_EQ(first->header("Rookerysessionid").value_or(id), id);

        // No cookie: the id comes back through the header or the query alone.
        const auto by_header =
            fetch(port, request("GET", "/hello", "Rookerysessionid: " + id + "\r\n"));
        ASSERT_TRUE(by_header);
        // A Set-Cookie with the same id means the server took the id from the header; otherwise it
        // issued a new one.
        EXPECT_EQ(by_header->header("Set-Cookie").value_or("").substr(17, 32) == id, c.header);
        const auto by_query = fetch(port, request("GET", "/hello?rookerysessionID=" + id));
        ASSERT_TRUE(by_query);
        // The same holds for the id in the query, which leaves the route unchanged.
        EXPECT_EQ(by_query->header("Set-Cookie").value_or("").substr(17, 32) == id, c.query);
        EXPECT_EQ(by_query->body, "hello go");
    }
}

// "sessionConfig" overrides the session settings; here it selects the cookie provider,
// whose cookie carries the whole session, encrypted.
TEST(Sessions, SessionConfigSelectsTheCookieProvider) {
    WorkDir dir;
    const unsigned short port = free_port();
    // The JSON names the cookie provider, renames the cookie to sid and gives a key of 64 'b'
    // characters.
    dir.write(
        "conf/app.conf",
        listen_conf(port,
                    "SessionOn = true\n"
                    "sessionConfig = {\"sessionprovider\": \"cookie\", \"SessionName\": \"sid\", "
                    "\"SessionProviderConfig\": {\"securityKey\": \"" +
                        std::string(64, 'b') + "\"}}\n"));
    Server server(dir, port);
    CookieClient client(port);
    const auto first = client.get("/hello");
    ASSERT_EQ(first.all("Set-Cookie").size(), 1u);
    // The sealed session is over 60 characters of the URL-safe base64 alphabet, with no padding.
    const std::string sealed = client.cookie("sid").value_or("");
    EXPECT_GT(sealed.size(), 60u);
    EXPECT_EQ(sealed.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    // Each answer renews the sealed session; a changed one is replaced without an error.
    const auto second = client.get("/hello");
    EXPECT_EQ(second.status, 200);
    // value_or(sealed) makes a missing cookie fail the check, as it would equal the old value.
    EXPECT_NE(client.cookie("sid").value_or(sealed), sealed);
    std::string tampered = client.cookie("sid").value_or("");
    // Changes one character to a different one whatever it was, so the cookie no longer matches
    // what the server sealed.
    tampered[10] = tampered[10] == 'A' ? 'B' : 'A';
    client.put_cookie("sid", tampered);
    const auto third = client.get("/hello");
    EXPECT_EQ(third.status, 200);
    EXPECT_EQ(third.body, "hello go");
    // The server issues a new sealed cookie in place of the changed one.
    EXPECT_NE(client.cookie("sid").value_or(tampered), tampered);
}

}  // namespace
