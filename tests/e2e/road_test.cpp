// The request road end to end: which method and path reach which answer, the error
// answers, the base controller's defaults, the request guard and the road's log lines.
#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

using namespace e2e;

// The ESC character, which opens each terminal colour sequence the log lines are expected to
// carry, as in esc + "[1;35m[C]" for a critical-level tag.
const std::string esc = "\x1b";

// Gives each test its own working directory, a fresh port and one server; server_ is a unique_ptr
// so a test can stop its server early by resetting it, as AccessLogInBothForms does before it
// starts a second one.
class Road : public ::testing::Test {
protected:
    // The configuration file must be written before the Server is constructed, because the server
    // reads conf/app.conf as it starts. The default extra text turns FileLineNum off, so log lines
    // carry no file marker and can be matched exactly; a test that passes its own text must repeat
    // that setting if it needs the same.
    void start(std::string_view extra_conf = "FileLineNum = false\n") {
        port_ = free_port();
        dir_.write("conf/app.conf", listen_conf(port_, extra_conf));
        server_ = std::make_unique<Server>(dir_, port_);
    }
    // A failed fetch is recorded as a non-fatal failure and a default Response is returned, so the
    // checks that follow fail instead of the test crashing. head is passed on to fetch for HEAD
    // requests, whose answers carry no body.
    Response get(std::string_view raw, bool head = false) {
        auto r = fetch(port_, raw, head);
        EXPECT_TRUE(r.has_value());
        return r.value_or(Response{});
    }
    WorkDir dir_;
    // Zero until start picks a free port.
    unsigned short port_ = 0;
    std::unique_ptr<Server> server_;
};

TEST_F(Road, OutcomesByMethodAndPath) {
    start();
    struct Case {
        const char* method;
        const char* path;
        int status;
        const char* body_has;  // a fragment of the body, or "" for an empty body
    };
    // Extra or doubled slashes, a .json, .xml or .html suffix and a query still reach /hello,
    // while .txt, an extra segment or a different case do not. Known methods the controller lacks
    // get a plain-text 405, MKCOL, PROPFIND and UNLOCK a 500 with no body, /getuser refuses PUT,
    // TRACE and MKCOL with the 404 page, and lower-case get and BREW get the 405 page.
    const Case cases[] = {
        {"GET", "/hello", 200, "hello go"},
        {"GET", "/hello/", 200, "hello go"},
        {"GET", "/hello//", 200, "hello go"},
        {"GET", "//hello", 200, "hello go"},
        {"GET", "/hello.json", 200, "hello go"},
        {"GET", "/hello.xml", 200, "hello go"},
        {"GET", "/hello.html", 200, "hello go"},
        {"GET", "/hello?x=1", 200, "hello go"},
        {"GET", "/hello.txt", 404, "Not Found"},
        {"GET", "/hello/x", 404, "Not Found"},
        {"GET", "/Hello", 404, "Not Found"},
        {"GET", "/index", 404, "Not Found"},
        {"POST", "/hello", 405, "Method Not Allowed\n"},
        {"PUT", "/hello", 405, "Method Not Allowed\n"},
        {"DELETE", "/", 405, "Method Not Allowed\n"},
        {"PATCH", "/", 405, "Method Not Allowed\n"},
        {"OPTIONS", "/hello", 405, "Method Not Allowed\n"},
        {"MKCOL", "/", 500, ""},
        {"PROPFIND", "/hello", 500, ""},
        {"UNLOCK", "/hello", 500, ""},
        {"PUT", "/getuser", 404, "has flown the coop"},
        {"TRACE", "/getuser", 404, "has flown the coop"},
        {"MKCOL", "/getuser", 404, "has flown the coop"},
        {"POST", "/getuser", 200, "you request pos data is no data"},
        {"POST", "/getuser/", 200, "you request pos data is no data"},
        {"POST", "/getuser.json", 200, "you request pos data is no data"},
        {"get", "/hello", 405, "The method you have requested Not Allowed."},
        {"BREW", "/hello", 405, "The method you have requested Not Allowed."},
    };
    for (const Case& c : cases) {
        // Labels every failure in this iteration with its method and path, since all rows share
        // the same assertions.
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        Response r = get(request(c.method, c.path));
        EXPECT_EQ(r.status, c.status);
        // An empty fragment is compared exactly, because find("") matches at position 0 of any
        // body and would prove nothing.
        if (std::string(c.body_has).empty())
            EXPECT_EQ(r.body, "");
        else
            EXPECT_NE(r.body.find(c.body_has), std::string::npos) << r.body;
    }
}

TEST_F(Road, HelloAnswerInDetail) {
    start();
    Response r = get(request("GET", "/hello"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello go");
    EXPECT_EQ(r.header("Content-Type").value_or(""), "text/plain; charset=utf-8");
    // 8 is the byte count of "hello go".
    EXPECT_EQ(r.header("Content-Length").value_or(""), "8");
    EXPECT_TRUE(r.header("Date").has_value());
    EXPECT_FALSE(r.header("Server").has_value());  // prod: no server name
}

TEST_F(Road, DefaultAnswersOfTheBaseController) {
    start();
    // A POST to a GET-only route gets the base controller's plain-text 405 with nosniff, not the
    // HTML error page.
    Response post = get(request("POST", "/hello"));
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.body, "Method Not Allowed\n");
    EXPECT_EQ(post.header("Content-Type").value_or(""), "text/plain; charset=utf-8");
    EXPECT_EQ(post.header("X-Content-Type-Options").value_or(""), "nosniff");

    // For HEAD only status and Content-Type are checked, since the answer has no body to compare.
    Response head = get(request("HEAD", "/hello"), true);
    EXPECT_EQ(head.status, 405);
    EXPECT_EQ(head.header("Content-Type").value_or(""), "text/plain; charset=utf-8");

    // A POST that asks for PUT or DELETE through "_method" reaches no handler of /getuser.
    for (const char* form : {"_method=PUT", "_method=DELETE"}) {
        // The override is sent as a URL-encoded form body with its Content-Type, so _method is
        // read as form data.
        Response r = get(request("POST", "/getuser", "Content-Type: application/x-www-form-urlencoded\r\n", form));
        EXPECT_EQ(r.status, 405) << form;
        EXPECT_EQ(r.body, "Method Not Allowed\n");
    }
    // In the query, lower-case put and GET do not divert the POST: the handler still answers with
    // the data value x.
    for (const char* target : {"/getuser?_method=put&data=x", "/getuser?_method=GET&data=x"}) {
        Response r = get(request("POST", target));
        EXPECT_EQ(r.body, "you request pos data is x") << target;
    }
    // Upper-case PUT in the query does divert it, and /getuser has no PUT handler, so the answer
    // is 405.
    Response query_put = get(request("POST", "/getuser?_method=PUT"));
    EXPECT_EQ(query_put.status, 405);
}

TEST_F(Road, TraceEchoesTheRequest) {
    start();
    // Two X-Note lines test how a repeated header field is echoed.
    Response r = get("TRACE /hello?x=1 HTTP/1.1\r\nHost: localhost\r\nAccept: */*\r\nX-Note: a\r\nX-Note: b\r\n\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type").value_or(""), "message/http");
    // 59 is the request line with its leading CRLF (27), the Accept line (15), the X-Note line
    // (15) and a closing CRLF (2); Host is not echoed.
    EXPECT_EQ(r.header("Content-Length").value_or(""), "59");
    EXPECT_EQ(r.header("Cache-Control").value_or(""), "no-cache, no-store, must-revalidate");
    // Each echoed field reads "Name: [values]", with repeated values joined by a space, as in [a
    // b].
    const std::string a = "\r\nAccept: [*/*]", n = "\r\nX-Note: [a b]";
    const std::string start = "\r\nTRACE /hello?x=1 HTTP/1.1";
    // Field order in the echo is not fixed, so both orders of Accept and X-Note are accepted.
    EXPECT_TRUE(r.body == start + a + n + "\r\n" || r.body == start + n + a + "\r\n") << r.body;

    Response pragma = get("TRACE / HTTP/1.1\r\nHost: h\r\npragma: no-cache\r\n\r\n");
    EXPECT_NE(pragma.body.find("\r\nPragma: [no-cache]"), std::string::npos) << pragma.body;
    EXPECT_NE(pragma.body.find("\r\nCache-Control: [no-cache]"), std::string::npos) << pragma.body;
}

TEST_F(Road, ErrorPagesForUnknownPathsAndMethods) {
    start();
    Response r = get(request("GET", "/no/such/page"));
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.header("Content-Type").value_or(""), "text/html; charset=utf-8");
    // The page begins with a newline before the doctype; 16 is the length of "\n<!DOCTYPE html>".
    EXPECT_EQ(r.body.substr(0, 16), "\n<!DOCTYPE html>");
    EXPECT_NE(r.body.find("<title>Not Found</title>"), std::string::npos);
    EXPECT_NE(r.body.find("<h1>Not Found</h1>"), std::string::npos);
    EXPECT_NE(r.body.find("You were looking for your puppy and got lost<br>You like 404 pages</ul>"),
              std::string::npos);
    EXPECT_NE(r.body.find("rookery 1.0.0"), std::string::npos);
    EXPECT_NE(r.body.find("<a href=\"/\" title=\"Home\" class=\"button\">Go Home</a>"), std::string::npos);

    // HEAD of the same path: the same status and header fields, no body.
    Response head = get(request("HEAD", "/no/such/page"), true);
    EXPECT_EQ(head.status, 404);
    EXPECT_EQ(head.header("Content-Type"), r.header("Content-Type"));

    // An unknown method gets the HTML 405 page, unlike the plain-text 405 of a known method the
    // controller lacks.
    Response brew = get(request("BREW", "/hello"));
    EXPECT_EQ(brew.status, 405);
    EXPECT_NE(brew.body.find("<h1>Method Not Allowed</h1>"), std::string::npos);
}

TEST_F(Road, OddTargetsFindNoRoute) {
    start();
    // An authority-form target and an absolute target without a path have no path.
    EXPECT_EQ(get("CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n").status, 404);
    EXPECT_EQ(get("GET http://localhost HTTP/1.1\r\nHost: localhost\r\n\r\n").status, 404);
    // An absolute target that has a path is routed by that path.
    EXPECT_EQ(get("GET http://localhost/hello HTTP/1.1\r\nHost: localhost\r\n\r\n").body, "hello go");
    // A percent-encoded letter is decoded before the route is matched.
    EXPECT_EQ(get(request("GET", "/%68ello")).body, "hello go");
    // An encoded slash at the end is treated like a trailing slash.
    EXPECT_EQ(get(request("GET", "/hello%2F")).body, "hello go");
    // A path of 8001 bytes is answered with an ordinary 404, not refused for its length.
    EXPECT_EQ(get(request("GET", "/" + std::string(8000, 'a'))).status, 404);
    // The connection stays usable after a 404.
    Connection c(port_);
    // Both requests go out in one write, so the answers must come back in order on the same
    // connection; each read_response takes one answer.
    c.send(request("GET", "/nope") + request("GET", "/hello"));
    EXPECT_EQ(c.read_response()->status, 404);
    EXPECT_EQ(c.read_response()->body, "hello go");
}

TEST_F(Road, CaughtFailureInProdIsLoggedAndAnswered500) {
    start();
    // MKCOL reaches the controller, which has no such method; in the default prod mode that
    // failure becomes a 500 with an empty body.
    Response r = get(request("MKCOL", "/hello"));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "");
    // The log line may arrive after the answer is read, so the test waits for it before taking the
    // output.
    ASSERT_TRUE(server_->wait_for_out("Handler crashed with error"));
    std::string out = server_->out();
    // The request URL is logged at the critical [C] level, and the crash message follows in the
    // same form.
    EXPECT_NE(out.find(esc + "[1;35m[C]" + esc + "[0m  the request url is  /hello\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[C]" + esc + "[0m  Handler crashed with error 'MKCOL' method doesn't exist in the controller HelloController\n"),
              std::string::npos)
        << out;
    // The stack listing names source files and lines.
    EXPECT_NE(out.find(".cpp:"), std::string::npos) << out;
}

TEST_F(Road, CaughtFailureInDevShowsTheDevelopmentPage) {
    start("RunMode = dev\nFileLineNum = false\n");
    // The angle brackets in the query and a forwarded address with a port test the page's escaping
    // and address handling.
    Response r = get(request("COPY", "/hello?a=<b>", "X-Forwarded-For: 10.1.2.3:99, 1.1.1.1\r\n"));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.header("Content-Type").value_or(""), "text/html; charset=utf-8");
    // Dev mode adds the Server header that prod leaves out.
    EXPECT_EQ(r.header("Server").value_or(""), "rookeryServer:1.0.0");
    // The message is HTML-escaped, so its apostrophes appear as &#39;.
    EXPECT_NE(r.body.find("<h2>rookery:&#39;COPY&#39; method doesn&#39;t exist in the controller HelloController</h2>"),
              std::string::npos)
        << r.body;
    EXPECT_NE(r.body.find("Request URL: </td><td>/hello?a=&lt;b&gt;</td>"), std::string::npos);
    // The remote address is the first X-Forwarded-For entry with its port removed.
    EXPECT_NE(r.body.find("RemoteAddr: </td><td>10.1.2.3</td>"), std::string::npos);
    EXPECT_NE(r.body.find("<b>Stack</b>"), std::string::npos);
}

TEST_F(Road, DevelopmentRenderSwitchAndRecoverPanic) {
    // With EnableErrorsRender off, dev mode gives the same empty 500 as prod instead of the
    // development page.
    start("RunMode = dev\nEnableErrorsRender = false\n");
    Response r = get(request("MOVE", "/"));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "");
}

TEST_F(Road, RecoverPanicOffClosesTheConnectionWithoutAnswer) {
    start("RecoverPanic = false\nFileLineNum = false\n");
    Connection c(port_);
    // With RecoverPanic off the failure is not turned into an answer: the connection closes and
    // read_all returns no bytes.
    c.send(request("LOCK", "/hello"));
    EXPECT_EQ(c.read_all(), "");
    // The panic is logged under an "[HTTP] " prefix together with the client's address.
    ASSERT_TRUE(server_->wait_for_out("[HTTP] "));
    EXPECT_NE(server_->out().find("http: panic serving 127.0.0.1:"), std::string::npos) << server_->out();
    // The server goes on serving.
    EXPECT_EQ(get(request("GET", "/hello")).body, "hello go");
}

TEST_F(Road, DevelopmentRequestLine) {
    start("RunMode = dev\nFileLineNum = false\n");
    get(request("GET", "/hello"));
    get(request("GET", "/nope", "X-Forwarded-For: 192.168.7.1\r\n"));
    get(request("get", "/hello"));
    // The line for the lower-case get is written last, so once it appears all three lines are
    // present.
    ASSERT_TRUE(server_->wait_for_out(" get     "));
    std::string out = server_->out();
    const std::string debug = esc + "[1;44m[D]" + esc + "[0m  ";
    // The remote address is right-aligned in a 15-character column, and the status gets a
    // different colour code for 200 than for 404.
    EXPECT_NE(out.find(debug + "|      127.0.0.1|" + esc + "[42m 200 " + esc + "[0m|"), std::string::npos) << out;
    // A matched request shows "match", the method left-aligned in a padded field with its colour,
    // the path, and the route pattern after "r:".
    EXPECT_NE(out.find("|   match|" + esc + "[44m GET     " + esc + "[0m /hello   r:/hello\n"), std::string::npos) << out;
    // The X-Forwarded-For address takes the place of the peer address.
    EXPECT_NE(out.find("|    192.168.7.1|" + esc + "[43m 404 " + esc + "[0m|"), std::string::npos) << out;
    EXPECT_NE(out.find("| nomatch|" + esc + "[44m GET     " + esc + "[0m /nope\n"), std::string::npos) << out;
    // A lower-case method finds no route and is shown with the reset code instead of the method
    // colour.
    EXPECT_NE(out.find("| nomatch|" + esc + "[0m get     " + esc + "[0m /hello\n"), std::string::npos) << out;
}

TEST_F(Road, AccessLogInBothForms) {
    {
        start("AccessLogs = true\nFileLineNum = false\n");
        get(request("GET", "/hello?q=1", "User-Agent: tester\r\nReferer: http://ref/\r\n"));
        get(request("GET", "/static/app.css"));
        get(request("GET", "/nope"));
        ASSERT_TRUE(server_->wait_for_out("/nope"));
        std::string out = server_->out();
        EXPECT_NE(out.find("127.0.0.1 - - ["), std::string::npos) << out;
        // The quoted part holds the request line with its query, then the status and a byte count.
        EXPECT_NE(out.find("] \"GET /hello?q=1 HTTP/1.1 200 0\" "), std::string::npos) << out;
        // Referer and User-Agent close the line.
        EXPECT_NE(out.find(" http://ref/ tester\n"), std::string::npos) << out;
        // The error answer hands over a record of its own with the zero time.
        EXPECT_NE(out.find("[01/Jan/0001 12:00:00] \"GET /nope HTTP/1.1 404 0\" 0.000000\n"), std::string::npos) << out;
        // The request for /static/app.css leaves no record.
        EXPECT_EQ(out.find("app.css"), std::string::npos) << out;  // static filter
        server_.reset();
    }
    WorkDir json_dir;
    unsigned short port = free_port();
    // The second server has its own directory and port and writes its records as JSON.
    json_dir.write("conf/app.conf", listen_conf(port, "AccessLogs = true\nAccessLogsFormat = JSON_FORMAT\n"));
    Server json(json_dir, port);
    // Only the log is checked, so the answer is not kept.
    fetch(port, request("GET", "/hello?a=<&>"));
    ASSERT_TRUE(json.wait_for_out("remote_addr"));
    std::string out = json.out();
    EXPECT_NE(out.find("{\"remote_addr\":\"127.0.0.1\",\"request_time\":\""), std::string::npos) << out;
    // The request field keeps the raw query, with <&> unescaped, and the fields come in a fixed
    // order with status and byte count as bare numbers.
    EXPECT_NE(out.find("\"request_method\":\"GET\",\"request\":\"GET /hello?a=<&> HTTP/1.1\",\"server_protocol\":\"HTTP/1.1\",\"host\":\"localhost\",\"status\":200,\"body_bytes_sent\":0,\"elapsed_time\":"),
              std::string::npos)
        << out;
}

}  // namespace
