// The rendered pages: "/" and GET "/getuser" from the views directory, the template
// build's rules (discovery, references by name, the definition search), the failure
// answers and their log lines, development rebuilds and response compression.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "harness.hpp"

namespace {

using namespace e2e;

// Fixture for tests that share one server: start writes the views and configuration into dir_ and
// launches the program on a fresh port; get fetches from that port.
class Pages : public ::testing::Test {
protected:
    // Starts the program with the deployment's own views unless views are given.
    void start(std::string_view extra_conf = "FileLineNum = false\n", bool deployment_views = true) {
        // deployment_views copies the repository's two templates; tests that pass false write
        // their own views or none.
        if (deployment_views) {
            dir_.write("views/index.tpl", repo_file("views/index.tpl"));
            dir_.write("views/getusercontroller/get.tpl", repo_file("views/getusercontroller/get.tpl"));
        }
        port_ = free_port();
        dir_.write("conf/app.conf", listen_conf(port_, extra_conf));
        server_ = std::make_unique<Server>(dir_, port_);
    }
    Response get(std::string_view target, std::string_view headers = {}) {
        auto r = fetch(port_, request("GET", target, headers));
        EXPECT_TRUE(r.has_value());
        // A missing answer records a failure and yields a default Response, so the test's status
        // checks still run and fail.
        return r.value_or(Response{});
    }
    WorkDir dir_;
    unsigned short port_ = 0;
    std::unique_ptr<Server> server_;
};

TEST_F(Pages, IndexShowsTheDisplayValues) {
    // Both run modes, each with its own directory, port and server.
    for (const char* mode : {"prod", "dev"}) {
        SCOPED_TRACE(mode);
        WorkDir dir;
        dir.write("views/index.tpl", repo_file("views/index.tpl"));
        unsigned short port = free_port();
        dir.write("conf/app.conf", listen_conf(port, std::string("RunMode = ") + mode + "\n"));
        Server server(dir, port);
        auto r = fetch(port, request("GET", "/"));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->header("Content-Type").value_or(""), "text/html; charset=utf-8");
        // Content-Length must match the body actually received.
        EXPECT_EQ(r->header("Content-Length").value_or(""), std::to_string(r->body.size()));
        EXPECT_NE(r->body.find("<dd id=\"website\">corvane.example</dd>"), std::string::npos) << r->body;
        EXPECT_NE(r->body.find("<a href=\"mailto:contact@corvane.example\">contact@corvane.example</a>"),
                  std::string::npos);
        EXPECT_NE(r->body.find("<code>/</code>"), std::string::npos);
    }
}

TEST_F(Pages, GetUserRendersItsDefaultTemplate) {
    start();
    // Extra or doubled slashes, a suffix and a query all reach the same handler, which renders the
    // pattern /getuser.
    for (const char* target : {"/getuser", "/getuser/", "//getuser", "/getuser.json", "/getuser?name=x&age=y"}) {
        SCOPED_TRACE(target);
        Response r = get(target);
        EXPECT_EQ(r.status, 200);
        EXPECT_NE(r.body.find("<code>/getuser</code>"), std::string::npos) << r.body;
        EXPECT_NE(r.body.find("<form method=\"post\" action=\"/getuser\">"), std::string::npos);
    }
}

TEST_F(Pages, MissingTemplatesAreCaughtFailures) {
    start("FileLineNum = false\n", false);
    Response r = get("/");
    // The failure is caught: 500 with an empty body and a log line naming the missing file.
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "");
    ASSERT_TRUE(server_->wait_for_out("Handler crashed with error"));
    EXPECT_NE(server_->out().find("Handler crashed with error can't find templatefile in the path:views/index.tpl\n"),
              std::string::npos)
        << server_->out();
    EXPECT_EQ(get("/getuser").status, 500);
    // HEAD "/" is the base controller's, not a render.
    auto head = fetch(port_, request("HEAD", "/"), true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 405);
}

TEST_F(Pages, MissingTemplateInDevShowsTheDevelopmentPage) {
    start("RunMode = dev\n", false);
    Response r = get("/getuser");
    EXPECT_EQ(r.status, 500);
    // In dev mode the error page shows the message with the apostrophe escaped as &#39;.
    EXPECT_NE(r.body.find("<h2>rookery:can&#39;t find templatefile in the path:views/getusercontroller/get.tpl</h2>"),
              std::string::npos)
        << r.body;
}

TEST_F(Pages, ExecutionErrorAnswersEmpty200AndLogs) {
    dir_.write("views/index.tpl", "<p>{{index .Website 99}}</p>");
    start("FileLineNum = false\n", false);
    Response r = get("/");
    // An execution failure still answers 200, but with an empty body and no Content-Type; it logs
    // a debug line and an error line.
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "");
    EXPECT_FALSE(r.header("Content-Type").has_value());
    ASSERT_TRUE(server_->wait_for_out("[E]"));
    const std::string out = server_->out();
    // \x1b[0m is the terminal colour reset that follows each level tag on the console.
    EXPECT_NE(out.find("[D]\x1b[0m  template Execute err: template: index.tpl:1:5: executing \"index.tpl\" at <index .Website 99>: error calling index: "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[E]\x1b[0m  template: index.tpl:1:5:"), std::string::npos) << out;
}

TEST_F(Pages, AutoRenderOffAnswersEmpty) {
    start("AutoRender = false\n");
    Response r = get("/");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "");
}

TEST(PagesBuild, ParseErrorStopsStartUp) {
    WorkDir dir;
    dir.write("views/index.tpl", "ok");
    // A broken template in a directory no route uses still stops start-up.
    dir.write("views/unused/broken.html", "{{if}}");
    dir.write("conf/app.conf", listen_conf(free_port(), "FileLineNum = false\n"));
    Exit run = run_to_exit(dir);
    // Exit status 2 and no start line: the program ends before listening.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("[E]\x1b[0m  parse template err: unused/broken.html template: unused/broken.html:1: missing value for if\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("http server Running"), std::string::npos);
    EXPECT_EQ(run.err, "template: unused/broken.html:1: missing value for if\n");
}

TEST(PagesBuild, ReferenceToMissingFileStopsStartUp) {
    WorkDir dir;
    dir.write("views/index.tpl", "{{template \"nothere.tpl\" .}}");
    dir.write("conf/app.conf", listen_conf(free_port()));
    Exit run = run_to_exit(dir);
    EXPECT_EQ(run.status, 2);
    // A reference to a file that is not there is also fatal at start-up.
    EXPECT_EQ(run.err, "can't find template file:nothere.tpl\n");
}

TEST(PagesBuild, OnlyTemplateFilesCountAndLinksAreSkipped) {
    WorkDir dir;
    // The broken files have the wrong case or a suffix after .tpl, so they are never loaded;
    // start-up would fail otherwise.
    dir.write("views/index.TPL", "{{broken");
    dir.write("views/index.tpl.bak", "{{broken");
    dir.write("views/sub/a.gohtml", "sub a {{.RouterPattern}}");
    dir.write("views/index.tpl", "[{{template \"sub/a.gohtml\" .}}]");
    dir.write("outside/evil.tpl", "{{broken");
    // The symlinked directory under views holds a broken template that is never loaded.
    std::filesystem::create_directory_symlink(dir.path() / "outside", dir.path() / "views/linked");
    unsigned short port = free_port();
    dir.write("conf/app.conf", listen_conf(port));
    Server server(dir, port);
    auto r = fetch(port, request("GET", "/"));
    ASSERT_TRUE(r);
    // sub/a.gohtml is found by its path under views and sees the route pattern /.
    EXPECT_EQ(r->body, "[sub a /]");
}

TEST(PagesBuild, ReferencesByNameAndTheDefinitionSearch) {
    WorkDir dir;
    dir.write("views/part.tpl", "part");
    dir.write("views/getusercontroller/get.tpl",
              "{{template \"part.tpl\"}}+{{template \"../part.tpl\"}}+{{template \"header\"}}");
    dir.write("views/getusercontroller/defs.tpl", "{{define \"header\"}}sub-header{{end}}");
    // "footer" is defined only in another directory than index.tpl's: not found.
    dir.write("views/other/defs.tpl", "{{define \"footer\"}}footer{{end}}");
    dir.write("views/index.tpl", "{{template \"footer\"}}");
    // A tab after the delimiter is not scanned, so the file it names is never loaded.
    dir.write("views/tabbed.tpl", "{{\ttemplate \"nothere.tpl\"}}");
    unsigned short port = free_port();
    dir.write("conf/app.conf", listen_conf(port, "FileLineNum = false\n"));
    Server server(dir, port);
    auto page = fetch(port, request("GET", "/getuser"));
    ASSERT_TRUE(page);
    // part.tpl and ../part.tpl both end up at views/part.tpl; header comes from a sibling file in
    // the same directory.
    EXPECT_EQ(page->body, "part+part+sub-header");
    auto index = fetch(port, request("GET", "/"));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->status, 200);
    // The missing definition fails at execution: 200, an empty body and a log line.
    EXPECT_EQ(index->body, "");
    ASSERT_TRUE(server.wait_for_out("template Execute err:"));
    EXPECT_NE(server.out().find("no such template \"footer\""), std::string::npos) << server.out();
}

TEST(PagesBuild, DevRebuildServesEditsAndKeepsTheLastGoodVersion) {
    WorkDir dir;
    dir.write("views/index.tpl", "one");
    unsigned short port = free_port();
    dir.write("conf/app.conf", listen_conf(port, "RunMode = dev\nFileLineNum = false\n"));
    Server server(dir, port);
    // In dev mode each request sees the template as it was last written.
    EXPECT_EQ(fetch(port, request("GET", "/"))->body, "one");
    dir.write("views/index.tpl", "two {{.Website}}");
    EXPECT_EQ(fetch(port, request("GET", "/"))->body, "two corvane.example");
    dir.write("views/index.tpl", "three {{if}}");
    // The broken edit fails to parse, so the previous good version is still served and the error
    // is logged.
    EXPECT_EQ(fetch(port, request("GET", "/"))->body, "two corvane.example");
    ASSERT_TRUE(server.wait_for_out("parse template err: index.tpl"));
}

TEST(PagesCompression, AcceptEncodingChoices) {
    WorkDir dir;
    dir.write("views/index.tpl", std::string(400, 'x') + "{{.Website}}");
    unsigned short port = free_port();
    dir.write("conf/app.conf", listen_conf(port, "EnableGzip = true\n"));
    Server server(dir, port);
    struct Case {
        const char* accept;
        const char* encoding;  // "" for none
    } cases[] = {
        {"gzip, deflate", "gzip"},       {"deflate;q=0.5, gzip;q=0.8", "gzip"},
        {"gzip;q=0.9, deflate", "deflate"}, {"*", "gzip"},
        {"gzip;q=0", ""},                {"identity, gzip", ""},
        {"GZIP", ""},                    {"gzip; q=0.8", ""},
    };
    // The highest q wins and the earlier entry wins a tie; * picks gzip; q=0 refuses; identity
    // listed first means no encoding; upper-case names and a space before q are not recognised.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accept);
        auto r = fetch(port, request("GET", "/", std::string("Accept-Encoding: ") + c.accept + "\r\n"));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->header("Content-Encoding").value_or(""), c.encoding);
        // Content-Length gives the size of the body as sent, compressed or not.
        EXPECT_EQ(r->header("Content-Length").value_or(""), std::to_string(r->body.size()));
        if (std::string(c.encoding) == "gzip") {
            // gzip streams start with the bytes 1f 8b.
            EXPECT_EQ(r->body.substr(0, 2), "\x1f\x8b");
        } else if (std::string(c.encoding) == "deflate") {
            // 0x78 is the first byte of a zlib header, so deflate here means zlib-wrapped data.
            EXPECT_EQ(static_cast<unsigned char>(r->body[0]), 0x78);
        }
    }
}

}  // namespace
