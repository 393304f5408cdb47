/*
 * Runs try_answer, the static-file step, against files in a TempTree and checks two things:
 * whether it takes a request, and the answer a client would get. The StaticStep fixture registers
 * MIME types, points StaticFiles at the tree as its working directory and collects warnings. It
 * also writes a fixed set of files, each with the default modification time of 1700000000 seconds.
 * Its run helper builds a StaticRequest, lets try_answer write into a ResponseWriter and
 * serialises the result with finish; a request that is not taken must leave the writer untouched.
 * Tests change options between runs and read files.cache directly to count stored entries.
 */
#include "rookery/static/static_step.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "rookery/platform/file_names.hpp"
#include "wire.hpp"

namespace rookery::static_files {
namespace {

using testing::Answer;
using testing::finish;
using testing::TempTree;

// The 3000 blanks make the stylesheet 3032 bytes (22 + 3000 + 10), the size the range tests below
// quote.
const std::string site_css = "body { color: #333; }\n" + std::string(3000, ' ') + "/* end */\n";

// Inflates data in one call into a 64 KiB buffer (1 << 16). Window bits 31 expect a gzip wrapper
// and 15 a zlib one. A stream that does not end cleanly yields "<not 31>" or "<not 15>", so the
// comparison fails visibly.
std::string gunzip(const std::string& data, int window_bits = 31) {
    z_stream z{};
    inflateInit2(&z, window_bits);
    std::string out(1 << 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : "<not " + std::to_string(window_bits) + ">";
}

// What the step did with one request.
struct Outcome {
    // Whether try_answer returned true, that is, whether it took the request.
    bool answered = false;
    bool started = false;    // whether anything went through the writer
    std::string error_code;  // the error answer asked for, if any
    Answer answer;
};

class StaticStep : public ::testing::Test {
  protected:
    StaticStep() {
        register_mime_table(mime);
        files.options.working_dir = tree.path();
        files.options.mime = &mime;
        // Each warning is stored as text, path and error joined by single blanks, the form the
        // dev-mode test compares against.
        files.options.warn = [this](std::string_view text, std::string_view path,
                                    std::string_view error) {
            warnings.push_back(std::string(text) + " " + std::string(path) + " " +
                               std::string(error));
        };
        tree.write("static/css/site.css", site_css);
        tree.write("static/site.CSS", "p{}");
        tree.write("static/notes.unknownext", "plain words");
        tree.write("static/logo.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'p'));
        tree.write("static/img/a.png", "a");
        tree.write("static/a.css", "a{}");
        // conf/app.conf and secret.txt lie outside static/ and contain "SECRET", so any body
        // holding that word shows that a path left the mapped directory.
        tree.write("conf/app.conf", "SECRET=1");
        tree.write("secret.txt", "SECRET");
    }

    Outcome run(std::string_view path, std::string_view method = "GET",
                std::vector<std::pair<const char*, const char*>> headers = {},
                std::string_view query = "") {
        http::Fields fields;
        for (const auto& [n, v] : headers) fields.add(n, v);
        http::ResponseWriter w;
        Outcome out;
        // Records the code the step asks for and writes a 403 page, so tests can check both
        // error_code and the status.
        const std::function<void(std::string_view)> answer_error = [&](std::string_view code) {
            out.error_code = std::string(code);
            w.write_header(403);
            w.write("error page " + std::string(code));
        };
        out.answered =
            try_answer(StaticRequest{method, path, query, fields, answer_error}, w, files);
        out.started = w.started();
        // HEAD answers are serialised without a body.
        out.answer = finish(w, method == "HEAD");
        return out;
    }

    TempTree tree;
    MimeRegistry mime;
    StaticFiles files;
    std::vector<std::string> warnings;
};

TEST_F(StaticStep, AFileWithItsFields) {
    const auto out = run("/static/css/site.css");
    ASSERT_TRUE(out.answered);
    EXPECT_EQ(out.answer.status, 200);
    EXPECT_EQ(out.answer.field("Content-Type"), "text/css; charset=utf-8");
    EXPECT_EQ(out.answer.field("Content-Length"), std::to_string(site_css.size()));
    EXPECT_EQ(out.answer.field("Last-Modified"), "Tue, 14 Nov 2023 22:13:20 GMT");
    EXPECT_EQ(out.answer.field("Accept-Ranges"), "bytes");
    EXPECT_FALSE(out.answer.has("Content-Encoding"));
    EXPECT_FALSE(out.answer.has("Vary"));
    EXPECT_EQ(out.answer.body, site_css);

    // A HEAD must carry the same four fields as the GET, but no body.
    const auto head = run("/static/css/site.css", "HEAD");
    ASSERT_TRUE(head.answered);
    EXPECT_EQ(head.answer.status, 200);
    for (const char* name : {"Content-Type", "Content-Length", "Last-Modified", "Accept-Ranges"})
        EXPECT_EQ(head.answer.field(name), out.answer.field(name)) << name;
    EXPECT_EQ(head.answer.body, "");
}

TEST_F(StaticStep, NotStaticRequestsWriteNothing) {
    // Only upper-case GET and HEAD are taken; "get" is refused just like POST.
    for (const char* method : {"POST", "get", "PUT", "OPTIONS"}) {
        SCOPED_TRACE(method);
        const auto out = run("/static/css/site.css", method);
        EXPECT_FALSE(out.answered);
        EXPECT_FALSE(out.started);
    }
    // Missing files, prefixes that merely start like "/static", paths that leave the directory,
    // and favicon or robots files absent from the tree are all left to routing, with nothing
    // written.
    for (const char* path :
         {"/static/missing.css", "/staticx/a.css", "/abc/static/a.css", "/static/../conf/app.conf",
          "/favicon.ico", "/robots.txt", "/", "/a.css"}) {
        SCOPED_TRACE(path);
        const auto out = run(path);
        EXPECT_FALSE(out.answered);
        EXPECT_FALSE(out.started);
    }
    // The platform would end the name at NUL and open a shorter path.
    EXPECT_FALSE(run(std::string_view("/static/css/site.css\0.txt", 25)).answered);
}

// Names that Windows reads as something else than the file they name are no static
// request on either build, so that both serve alike: the request goes on to routing
// even where Linux has a file of that very name.
TEST_F(StaticStep, NamesWindowsReadsSpeciallyAreNoStaticRequest) {
    tree.write("static/app.conf.", "dot");
    tree.write("static/site.css ", "blank");
    tree.write("static/notes.txt:secret", "colon");
    tree.write("static/C:/boot.ini", "drive");
    // Trailing dots or blanks, alternate streams, drives, and backslashes that clean to a drive
    // are all refused.
    for (const char* path : {"/static/app.conf.", "/static/site.css ",
                             "/static/notes.txt:secret", "/static/C:/boot.ini",
                             "/static\\C:\\boot.ini", "/static/css/site.css::$DATA"}) {
        SCOPED_TRACE(path);
        const auto out = run(path);
        EXPECT_FALSE(out.answered);
        EXPECT_FALSE(out.started);
    }
    // Device names are ordinary names on Linux.
    tree.write("static/js/aux.js", "let aux;");
    const auto aux = run("/static/js/aux.js");
    // Whether aux.js is served follows platform::reserves_device_names.
    EXPECT_EQ(aux.answered, !platform::reserves_device_names);
}

TEST_F(StaticStep, SpellingsOfTheSameFile) {
    // Backslashes, doubled slashes, "." and ".." segments, a trailing slash and a leading "//" all
    // clean to /static/css/site.css.
    for (const char* path :
         {"/static\\css\\site.css", "/static//css/./site.css", "/static/css/site.css/",
          "/static/img/../css/site.css", "//static/css/site.css"}) {
        SCOPED_TRACE(path);
        const auto out = run(path);
        ASSERT_TRUE(out.answered);
        EXPECT_EQ(out.answer.status, 200);
        EXPECT_EQ(out.answer.body, site_css);
    }
}

TEST_F(StaticStep, DirectoriesWithoutIndex) {
    for (const char* path : {"/static", "/static/", "/static/img", "/static/img/"}) {
        SCOPED_TRACE(path);
        const auto out = run(path);
        ASSERT_TRUE(out.answered);
        // With no index page and directory_index off, a directory asks for the error answer with
        // code "403" rather than writing its own page.
        EXPECT_EQ(out.error_code, "403");
        EXPECT_EQ(out.answer.status, 403);
    }
}

TEST_F(StaticStep, IndexHtmlOnlyWithATrailingSlash) {
    tree.write("static/index.html", "<h1>hi</h1>");
    const auto out = run("/static/");
    ASSERT_TRUE(out.answered);
    EXPECT_EQ(out.answer.status, 200);
    EXPECT_EQ(out.answer.field("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(out.answer.body, "<h1>hi</h1>");
    // Without the trailing slash, the same directory gets the 403 instead of the index page.
    EXPECT_EQ(run("/static").error_code, "403");
    // An index.html that is no regular file is no index page.
    tree.mkdir("static/img/index.html");
    EXPECT_EQ(run("/static/img/").error_code, "403");
}

TEST_F(StaticStep, DirectoryIndexRedirectsAndLists) {
    files.options.directory_index = true;
    // With directory_index on, a directory path missing its slash is redirected to the slashed
    // form.
    auto out = run("/static/img");
    ASSERT_TRUE(out.answered);
    EXPECT_EQ(out.answer.status, 302);
    EXPECT_EQ(out.answer.field("Location"), "/static/img/");
    EXPECT_EQ(out.answer.field("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(out.answer.body, "<a href=\"/static/img/\">Found</a>.\n\n");

    // The query is carried over after the added slash.
    out = run("/static/img", "GET", {}, "v=1&w=2");
    EXPECT_EQ(out.answer.field("Location"), "/static/img/?v=1&w=2");

    out = run("/static/img", "HEAD");
    EXPECT_EQ(out.answer.status, 302);
    EXPECT_EQ(out.answer.body, "");

    tree.mkdir("static/img/sub");
    out = run("/static/img/");
    ASSERT_TRUE(out.answered);
    EXPECT_EQ(out.answer.status, 200);
    EXPECT_EQ(out.answer.field("Content-Type"), "text/html; charset=utf-8");
    EXPECT_TRUE(out.answer.has("Last-Modified"));
    // The listing is read from static/img and shows a.png and the new sub/, sorted.
    EXPECT_EQ(out.answer.body,
              "<pre>\n<a href=\"a.png\">a.png</a>\n<a href=\"sub/\">sub/</a>\n</pre>\n");

    // A ".." in a directory path is refused with 400, even though this one would clean to a
    // directory inside the tree.
    out = run("/static/img/sub/../");
    EXPECT_EQ(out.answer.status, 400);
    EXPECT_EQ(out.answer.body, "invalid URL path\n");
}

TEST_F(StaticStep, FaviconAndRobotsLookInTheWorkingDirectoryFirst) {
    tree.write("static/favicon.ico", "from static");
    // With no favicon.ico in the working directory, the one in static/ is served.
    auto out = run("/favicon.ico");
    ASSERT_TRUE(out.answered);
    EXPECT_EQ(out.answer.body, "from static");
    tree.write("favicon.ico", "from working dir");
    out = run("/favicon.ico");
    EXPECT_EQ(out.answer.body, "from working dir");
    // Once the working-directory copy exists it wins, and .ico maps to image/x-icon.
    EXPECT_EQ(out.answer.field("Content-Type"), "image/x-icon");
    tree.write("static/robots.txt", "User-agent: *");
    out = run("/robots.txt");
    EXPECT_EQ(out.answer.body, "User-agent: *");
    EXPECT_EQ(run("//static/../robots.txt").answer.body, "User-agent: *");  // cleans to /robots.txt
}

TEST_F(StaticStep, TypesByExtensionAnyCaseElseSniffed) {
    // The extension lookup ignores case, and an unknown extension falls back to text/plain with a
    // charset.
    EXPECT_EQ(run("/static/site.CSS").answer.field("Content-Type"), "text/css; charset=utf-8");
    EXPECT_EQ(run("/static/notes.unknownext").answer.field("Content-Type"),
              "text/plain; charset=utf-8");
    EXPECT_EQ(run("/static/logo.png").answer.field("Content-Type"), "image/png");
}

TEST_F(StaticStep, RangesAndConditions) {
    auto out = run("/static/css/site.css", "GET", {{"Range", "bytes=0-9"}});
    EXPECT_EQ(out.answer.status, 206);
    EXPECT_EQ(out.answer.body, site_css.substr(0, 10));
    // These are 10 bytes of a 3032-byte file, so Content-Range reads "bytes 0-9/3032".
    EXPECT_EQ(out.answer.field("Content-Range"), "bytes 0-9/" + std::to_string(site_css.size()));
    EXPECT_EQ(out.answer.field("Content-Length"), "10");

    // Two ranges give one multipart/byteranges answer whose boundary varies, so only the prefix is
    // checked.
    out = run("/static/css/site.css", "GET", {{"Range", "bytes=0-0,-1"}});
    EXPECT_EQ(out.answer.status, 206);
    EXPECT_TRUE(out.answer.field("Content-Type").starts_with("multipart/byteranges; boundary="));

    // A start past the end of the file gets 416, with "*" in place of the range.
    out = run("/static/css/site.css", "GET", {{"Range", "bytes=999999-"}});
    EXPECT_EQ(out.answer.status, 416);
    EXPECT_EQ(out.answer.field("Content-Range"), "bytes */" + std::to_string(site_css.size()));

    // An If-Modified-Since equal to the file's second gives 304 with neither a body nor a
    // Content-Length.
    out = run("/static/css/site.css", "GET",
              {{"If-Modified-Since", "Tue, 14 Nov 2023 22:13:20 GMT"}});
    EXPECT_EQ(out.answer.status, 304);
    EXPECT_EQ(out.answer.body, "");
    EXPECT_FALSE(out.answer.has("Content-Length"));

    // A time one second before the file's counts as modified, so the full 200 follows.
    out = run("/static/css/site.css", "GET",
              {{"If-Modified-Since", "Tue, 14 Nov 2023 22:13:19 GMT"}});
    EXPECT_EQ(out.answer.status, 200);

    // The file changed after the If-Unmodified-Since time, so the precondition fails with 412 and
    // no body.
    out = run("/static/css/site.css", "GET",
              {{"If-Unmodified-Since", "Tue, 14 Nov 2023 22:13:19 GMT"}});
    EXPECT_EQ(out.answer.status, 412);
    EXPECT_EQ(out.answer.body, "");
}

TEST_F(StaticStep, AcceptEncodingChoicesWithGzipOn) {
    files.options.enable_gzip = true;
    // Codings are weighed by q value, a tie goes to the one listed first, and "*" picks gzip.
    // Names match case-sensitively, an identity listed first beats gzip, and a blank after ";"
    // leaves the coding unaccepted.
    const struct {
        const char* accept;
        const char* encoding;
    } cases[] = {
        {"gzip, deflate", "gzip"},
        {"deflate;q=0.5, gzip;q=0.8", "gzip"},
        {"gzip;q=0.9, deflate", "deflate"},
        {"*", "gzip"},
        {"gzip;q=0", "<none>"},
        {"identity, gzip", "<none>"},
        {"GZIP", "<none>"},
        {"gzip; q=0.8", "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accept);
        const auto out = run("/static/css/site.css", "GET", {{"Accept-Encoding", c.accept}});
        ASSERT_EQ(out.answer.status, 200);
        EXPECT_EQ(out.answer.field("Content-Encoding"), c.encoding);
        // No Vary field is sent, whichever coding is chosen.
        EXPECT_FALSE(out.answer.has("Vary"));
        if (std::string(c.encoding) == "gzip") {
            EXPECT_EQ(gunzip(out.answer.body), site_css);
        } else if (std::string(c.encoding) == "deflate") {
            // Deflate answers carry a zlib wrapper, hence window bits 15.
            EXPECT_EQ(gunzip(out.answer.body, 15), site_css);
        } else {
            EXPECT_EQ(out.answer.body, site_css);
            // Only uncompressed answers keep a Content-Length equal to the file size.
            EXPECT_EQ(out.answer.field("Content-Length"), std::to_string(site_css.size()));
        }
    }
}

TEST_F(StaticStep, WhatIsNeverCompressed) {
    files.options.enable_gzip = true;
    // HEAD is not among the methods response compression serves by default.
    auto out = run("/static/css/site.css", "HEAD", {{"Accept-Encoding", "gzip"}});
    EXPECT_FALSE(out.answer.has("Content-Encoding"));
    EXPECT_EQ(out.answer.field("Content-Length"), std::to_string(site_css.size()));
    // With the default extension list, logo.png is left uncompressed.
    out = run("/static/logo.png", "GET", {{"Accept-Encoding", "gzip"}});
    EXPECT_FALSE(out.answer.has("Content-Encoding"));
    // With enable_gzip off there is no compression, whatever Accept-Encoding says.
    files.options.enable_gzip = false;
    out = run("/static/css/site.css", "GET", {{"Accept-Encoding", "gzip"}});
    EXPECT_FALSE(out.answer.has("Content-Encoding"));

    files.options.enable_gzip = true;
    // Adding HEAD to compression_methods makes HEAD answers compressed too.
    files.options.compression_methods = {"GET", "HEAD"};
    out = run("/static/css/site.css", "HEAD", {{"Accept-Encoding", "gzip"}});
    EXPECT_EQ(out.answer.field("Content-Encoding"), "gzip");
    // ".PNG" still matches "logo.png", so extensions_to_gzip compares without regard to case.
    files.options.extensions_to_gzip = {".PNG"};
    out = run("/static/logo.png", "GET", {{"Accept-Encoding", "gzip"}});
    EXPECT_EQ(out.answer.field("Content-Encoding"), "gzip");
}

TEST_F(StaticStep, CacheEntriesPerEncodingAndRereadAfterAChange) {
    files.options.enable_gzip = true;
    // Two encodings give two entries; the third run reuses the gzip one.
    run("/static/css/site.css", "GET", {{"Accept-Encoding", "gzip"}});
    run("/static/css/site.css", "GET", {{"Accept-Encoding", "deflate"}});
    run("/static/css/site.css", "GET", {{"Accept-Encoding", "gzip"}});
    EXPECT_EQ(files.cache.size(), 2u);

    // The rewrite moves the modification time 100 seconds on, so the cached gzip copy no longer
    // matches and the new content is read.
    tree.write("static/css/site.css", "changed{}", 1700000100);
    const auto out = run("/static/css/site.css", "GET", {{"Accept-Encoding", "gzip"}});
    EXPECT_EQ(gunzip(out.answer.body), "changed{}");
    EXPECT_EQ(out.answer.field("Last-Modified"), "Tue, 14 Nov 2023 22:15:00 GMT");
    EXPECT_EQ(run("/static/css/site.css").answer.body, "changed{}");
    EXPECT_EQ(files.cache.size(), 3u);
}

TEST_F(StaticStep, AnUnreadableFileIsThePlainNotFound) {
    const std::string fifo = tree / "static/pipe.css";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    auto out = run("/static/pipe.css");
    ASSERT_TRUE(out.answered);
    EXPECT_EQ(out.answer.status, 404);
    EXPECT_EQ(out.answer.field("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(out.answer.field("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(out.answer.body, "404 page not found\n");
    EXPECT_TRUE(warnings.empty());  // production: no warning
    // A failed read stores nothing in the cache.
    EXPECT_EQ(files.cache.size(), 0u);

    // In dev mode the failed read sends one warning through options.warn, naming the relative
    // path, the absolute FIFO path and the reason.
    files.options.dev_mode = true;
    run("/static/pipe.css");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "Can't compress the file: static/pipe.css read " + fifo + ": not a regular file");
}

TEST_F(StaticStep, TheDevelopmentWarningGoesToTheLoggerByDefault) {
    const std::string fifo = tree / "static/pipe.css";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    files.options.dev_mode = true;
    // With warn cleared, the warning goes to standard output, tagged "[W]".
    files.options.warn = nullptr;
    ::testing::internal::CaptureStdout();
    run("/static/pipe.css");
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("[W]"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Can't compress the file: static/pipe.css read " + fifo +
                           ": not a regular file\n"),
              std::string::npos)
        << printed;
}

TEST_F(StaticStep, MappingEntriesAndTheirBoundaries) {
    // Entries map a URL prefix to a directory, and relative directories resolve against
    // working_dir. "/" serves public/, and "/assets" points at a directory that does not exist.
    files.options.static_dirs = {
        {"/static", "static"}, {"/", "public"}, {"/assets", "/nonexistent"}};
    tree.write("public/top.css", "top");
    tree.write("public/static/only-in-public.css", "public copy");
    EXPECT_EQ(run("/top.css").answer.body, "top");
    EXPECT_EQ(run("/static/a.css").answer.body, "a{}");
    // The "/static" entry finds nothing, so the next entry is tried.
    EXPECT_EQ(run("/static/only-in-public.css").answer.body, "public copy");
    // A missing directory yields no answer rather than an error.
    EXPECT_FALSE(run("/assets/x.css").answered);
    // "/../secret.txt" cleans to "/secret.txt", which public/ does not hold.
    EXPECT_FALSE(run("/../secret.txt").answered);

    // Replacing static_dirs drops the default "/static" entry, so only "/files" is mapped.
    files.options.static_dirs = {{"/files", tree / "static"}};  // an absolute directory
    EXPECT_EQ(run("/files/a.css").answer.body, "a{}");
    EXPECT_FALSE(run("/static/a.css").answered);
}

TEST_F(StaticStep, NoPathLeavesTheMappedDirectories) {
    files.options.directory_index = true;
    // The 27 bytes hold "/static/x", a NUL and "/../../secret.txt".
    const std::string nul_path("/static/x\0/../../secret.txt", 27);
    // A 5000-byte segment followed by ".." checks that long names are cleaned like short ones.
    const std::string long_segment = "/static/" + std::string(5000, 'a') + "/../../secret.txt";
    for (const std::string& path :
         {std::string("/static/../secret.txt"), std::string("/static/..\\secret.txt"),
          std::string("/static\\..\\secret.txt"), std::string("/static/../../../../secret.txt"),
          std::string("/static/....//secret.txt"), std::string("/static/.../secret.txt"),
          std::string("/static/%2e%2e/secret.txt"), std::string("/static/../conf/app.conf"),
          std::string("/static/css/../../secret.txt"), std::string("/favicon.ico/../secret.txt"),
          nul_path, long_segment, "/static/" + std::string(5000, 'b'),
          std::string("/static/\xc0\xae\xc0\xae/secret.txt")}) {
        SCOPED_TRACE(path.size() > 80 ? path.substr(0, 80) + "..." : path);
        const auto out = run(path);
        // Whatever happens, no body may carry the secret content, and a taken request must not
        // answer 200.
        EXPECT_EQ(out.answer.body.find("SECRET"), std::string::npos);
        if (out.answered) {
            EXPECT_NE(out.answer.status, 200);
        }
    }
}

TEST_F(StaticStep, SymbolicLinksInsideAStaticDirectoryAreFollowed) {
    // Links are followed even when their target lies outside static/, as the SECRET bodies show; a
    // link that points to nothing is not taken.
    std::filesystem::create_symlink(tree / "secret.txt", tree / "static/linked.txt");
    std::filesystem::create_directory_symlink(tree / "conf", tree / "static/conf-link");
    std::filesystem::create_symlink(tree / "nowhere", tree / "static/dangling.css");
    EXPECT_EQ(run("/static/linked.txt").answer.body, "SECRET");
    EXPECT_EQ(run("/static/conf-link/app.conf").answer.body, "SECRET=1");
    EXPECT_FALSE(run("/static/dangling.css").answered);
}

}  // namespace
}  // namespace rookery::static_files
