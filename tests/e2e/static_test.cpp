// Static files through the real program: what the static-file step answers before
// routing, and what it leaves to the routes.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness.hpp"

namespace {

using namespace e2e;

// Each test writes any files of its own into dir_, then calls start(), which adds the shared
// static tree, picks a port, writes the configuration through listen_conf and launches the server;
// extra_conf carries a test's settings.
class Static : public ::testing::Test {
protected:
    void start(std::string_view extra_conf = {}) {
        dir_.write("static/css/site.css", css_);
        dir_.write("static/index.html", "<p>index</p>");
        // A small binary file under img/, used for the directory listing and as content that is
        // not compressed.
        dir_.write("static/img/a.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0'));
        port_ = free_port();
        dir_.write("conf/app.conf", listen_conf(port_, extra_conf));
        server_ = std::make_unique<Server>(dir_, port_);
    }
    // The last fetch argument is true only for HEAD. A failed fetch is recorded as a test failure
    // and yields a default Response, so the checks that follow fail instead of crashing.
    Response get(std::string_view target, std::string_view headers = {}, std::string_view method = "GET") {
        auto r = fetch(port_, request(method, target, headers), method == "HEAD");
        EXPECT_TRUE(r.has_value());
        return r.value_or(Response{});
    }
    // The size of this text is checked against Content-Length, and its first ten bytes against the
    // range answer.
    const std::string css_ = "body { color: #333; }\n" + std::string(200, ' ') + "\n";
    WorkDir dir_;
    unsigned short port_ = 0;
    std::unique_ptr<Server> server_;
};

// Names that Windows reads specially are not served on Linux either, although Linux holds
// files of these very names; device names stay ordinary names here.
TEST_F(Static, NamesWindowsReadsSpeciallyGoToRouting) {
    // Each of these three names is served by neither its plain nor its percent-encoded form.
    dir_.write("static/app.conf.", "trailing point");
    dir_.write("static/site.css ", "trailing blank");
    dir_.write("static/notes.txt:secret", "a stream on Windows");
    dir_.write("static/js/aux.js", "let aux;");
    start();
    // Every target must fall through to routing, which has no route for it: 404 with the
    // framework's error page. Both slash and backslash forms of a drive-letter path are covered.
    for (const char* target : {"/static/app.conf.", "/static/site.css%20", "/static/notes.txt:secret",
                               "/static/notes.txt%3Asecret", "/static/css/site.css::$DATA",
                               "/static/C:/css/site.css", "/static\\C:\\css\\site.css"}) {
        Response r = get(target);
        EXPECT_EQ(r.status, 404) << target;
        EXPECT_NE(r.body.find("has flown the coop"), std::string::npos) << target;
    }
    // A name that Windows treats as a device is still an ordinary file here and is served.
    Response aux = get("/static/js/aux.js");
    EXPECT_EQ(aux.status, 200);
    EXPECT_EQ(aux.body, "let aux;");
}

TEST_F(Static, FilesDirectoriesAndWhatIsLeftToRouting) {
    start();
    Response css = get("/static/css/site.css");
    EXPECT_EQ(css.status, 200);
    EXPECT_EQ(css.body, css_);
    EXPECT_EQ(css.header("Content-Type").value_or(""), "text/css; charset=utf-8");
    EXPECT_EQ(css.header("Content-Length").value_or(""), std::to_string(css_.size()));
    EXPECT_EQ(css.header("Accept-Ranges").value_or(""), "bytes");
    EXPECT_TRUE(css.header("Last-Modified").has_value());

    Response head = get("/static/css/site.css", {}, "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), css.header("Content-Length"));

    // Backslashes, a doubled slash with a dot segment, and a trailing slash all resolve to the
    // same file.
    for (const char* same : {"/static\\css\\site.css", "/static//css/./site.css", "/static/css/site.css/"})
        EXPECT_EQ(get(same).body, css_) << same;

    EXPECT_EQ(get("/static/css/site.css", {}, "POST").status, 404);  // not static: routing
    Response missing = get("/static/missing.css");
    EXPECT_EQ(missing.status, 404);
    EXPECT_NE(missing.body.find("has flown the coop"), std::string::npos);  // the error page

    // Directories without an index file are refused with 403 while DirectoryIndex is off. /static/
    // has index.html, so that file is served in its place.
    Response dir_page = get("/static");
    EXPECT_EQ(dir_page.status, 403);
    EXPECT_NE(dir_page.body.find("<h1>Forbidden</h1>"), std::string::npos);
    EXPECT_EQ(get("/static/img/").status, 403);
    Response index = get("/static/");
    EXPECT_EQ(index.body, "<p>index</p>");
    EXPECT_EQ(index.header("Content-Type").value_or(""), "text/html; charset=utf-8");

    // Traversal attempts, whether plain, percent-encoded or with an encoded backslash, must never
    // return the configuration, which is checked by its HTTPPort key. The prefix must also be a
    // whole leading segment.
    for (const char* outside : {"/static/../conf/app.conf", "/static/%2e%2e/conf/app.conf",
                                "/static/..%5cconf%5capp.conf", "/staticx/a.css", "/abc/static/css/site.css"}) {
        Response r = get(outside);
        EXPECT_EQ(r.status, 404) << outside;
        EXPECT_EQ(r.body.find("HTTPPort"), std::string::npos) << outside;
    }

    // Range ends are inclusive, so 0-9 is ten bytes.
    Response range = get("/static/css/site.css", "Range: bytes=0-9\r\n");
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.body, css_.substr(0, 10));
    // Sending back the exact Last-Modified value makes the file count as unchanged.
    Response not_modified = get("/static/css/site.css", "If-Modified-Since: " + *css.header("Last-Modified") + "\r\n");
    EXPECT_EQ(not_modified.status, 304);
}

// /favicon.ico exists in both places and the working-directory copy wins. /robots.txt exists only
// under static/ and is found there.
TEST_F(Static, SpecialPathsLookInTheWorkingDirectoryFirst) {
    dir_.write("favicon.ico", "from-wd");
    dir_.write("static/favicon.ico", "from-static");
    dir_.write("static/robots.txt", "robots");
    start();
    EXPECT_EQ(get("/favicon.ico").body, "from-wd");
    EXPECT_EQ(get("/robots.txt").body, "robots");
}

// With DirectoryIndex on, a directory without its trailing slash is redirected to the slash form
// with the query kept, and the listing links entries by relative name.
TEST_F(Static, DirectoryIndexRedirectsAndLists) {
    start("DirectoryIndex = true\n");
    Response redirect = get("/static/img?x=1");
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.header("Location").value_or(""), "/static/img/?x=1");
    Response listing = get("/static/img/");
    EXPECT_EQ(listing.status, 200);
    EXPECT_NE(listing.body.find("<a href=\"a.png\">a.png</a>"), std::string::npos) << listing.body;
}

// The answer is compressed when gzip is accepted and listed first; with identity listed first it
// stays plain. The PNG is never compressed, and HEAD carries no Content-Encoding.
TEST_F(Static, CompressedAnswersWhenGzipIsOn) {
    start("EnableGzip = true\n");
    Response gz = get("/static/css/site.css", "Accept-Encoding: gzip, deflate\r\n");
    EXPECT_EQ(gz.header("Content-Encoding").value_or(""), "gzip");
    EXPECT_EQ(gz.body.substr(0, 2), "\x1f\x8b");
    Response plain = get("/static/css/site.css", "Accept-Encoding: identity, gzip\r\n");
    EXPECT_FALSE(plain.header("Content-Encoding").has_value());
    EXPECT_EQ(plain.body, css_);
    Response png = get("/static/img/a.png", "Accept-Encoding: gzip\r\n");
    EXPECT_FALSE(png.header("Content-Encoding").has_value());
    Response head = get("/static/css/site.css", "Accept-Encoding: gzip\r\n", "HEAD");
    EXPECT_FALSE(head.header("Content-Encoding").has_value());
}

// The file is rewritten after it has been served once, and the next request must see the new
// content.
TEST_F(Static, AChangedFileIsReadAgain) {
    start();
    EXPECT_EQ(get("/static/css/site.css").body, css_);
    dir_.write("static/css/site.css", "changed and longer\n");
    EXPECT_EQ(get("/static/css/site.css").body, "changed and longer\n");
}

// /hello is requested after the static file, so once /hello appears in the output any access
// record for site.css would already be there too.
TEST_F(Static, StaticRequestsLeaveNoAccessRecordByDefault) {
    start("AccessLogs = true\nFileLineNum = false\n");
    get("/static/css/site.css");
    get("/hello");
    ASSERT_TRUE(server_->wait_for_out("/hello"));
    EXPECT_EQ(server_->out().find("site.css"), std::string::npos) << server_->out();
}

}  // namespace
