/*
 * Drives the plain answers the static step falls back on: the not-found page, the redirect and the
 * directory listing. Each is written into a fresh http::ResponseWriter and read back through
 * finish, which serialises it as a session would. The listing tests build a TempTree, and
 * answer_directory takes the modification time in nanoseconds.
 */
#include "rookery/static/standard_answers.hpp"

#include <gtest/gtest.h>

#include "wire.hpp"

namespace rookery::static_files {
namespace {

using testing::finish;
using testing::TempTree;

TEST(StandardAnswers, PlainErrorAndNotFound) {
    http::ResponseWriter w;
    // A Content-Length set earlier must not survive: the answer's own length, 19 for "404 page not
    // found\n", replaces the 99.
    w.header().set("Content-Length", "99");
    answer_not_found(w);
    const auto a = finish(w);
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.field("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(a.field("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(a.field("Content-Length"), "19");
    EXPECT_EQ(a.body, "404 page not found\n");
}

TEST(StandardAnswers, RedirectForGet) {
    http::ResponseWriter w;
    answer_redirect(w, "GET", "/static/img/", "");
    const auto a = finish(w);
    EXPECT_EQ(a.status, 302);
    EXPECT_EQ(a.field("Location"), "/static/img/");
    EXPECT_EQ(a.field("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(a.body, "<a href=\"/static/img/\">Found</a>.\n\n");
}

TEST(StandardAnswers, RedirectForHeadHasNoBody) {
    http::ResponseWriter w;
    // finish is told the request was HEAD, so the body is dropped while Location still carries the
    // query after a "?".
    answer_redirect(w, "HEAD", "/static/img/", "a=1&b=2");
    const auto a = finish(w, true);
    EXPECT_EQ(a.status, 302);
    EXPECT_EQ(a.field("Location"), "/static/img/?a=1&b=2");
    EXPECT_EQ(a.field("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(a.body, "");
}

TEST(StandardAnswers, RedirectCleansAndEscapesTheLocation) {
    http::ResponseWriter w;
    // The path is cleaned ("//" and "./" removed) and percent-escaped, so CR and LF become %0D%0A
    // and cannot start a new header field. The query is appended as given, and only the HTML body
    // escapes its quotes as &#34;.
    answer_redirect(w, "GET", "/static//a/./b c?%\r\nSet-Cookie: x/", "q=\"1\"");
    const auto a = finish(w);
    EXPECT_EQ(a.field("Location"), "/static/a/b%20c%3F%25%0D%0ASet-Cookie:%20x/?q=\"1\"");
    EXPECT_FALSE(a.has("Set-Cookie"));
    EXPECT_EQ(
        a.body,
        "<a href=\"/static/a/b%20c%3F%25%0D%0ASet-Cookie:%20x/?q=&#34;1&#34;\">Found</a>.\n\n");
}

TEST(StandardAnswers, RedirectKeepsAContentTypeAlreadySet) {
    http::ResponseWriter w;
    w.header().set("Content-Type", "application/json");
    // With a Content-Type already present, the redirect keeps it and writes no HTML body.
    answer_redirect(w, "GET", "/x/", "");
    const auto a = finish(w);
    EXPECT_EQ(a.field("Content-Type"), "application/json");
    EXPECT_EQ(a.body, "");
}

TEST(StandardAnswers, DirectoryListing) {
    TempTree tree;
    tree.write("b.txt", "b");
    tree.write("a <&> \"q\".txt", "a");
    tree.write("x:y", "x");
    tree.write("sub/inner", "i");
    tree.write("ünï", "u");
    http::ResponseWriter w;
    // The last argument is the directory's modification time in nanoseconds: 1700000000 seconds
    // times 10^9.
    ASSERT_TRUE(answer_directory(w, "GET", http::Fields{}, "/static/", tree.path(),
                                 1700000000LL * 1'000'000'000));
    const auto a = finish(w);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.field("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(a.field("Last-Modified"), "Tue, 14 Nov 2023 22:13:20 GMT");
    // Entries come sorted by name, with directories given a trailing slash. Hrefs are
    // percent-escaped while the link text is HTML-escaped, and "x:y" gets a "./" prefix so its
    // colon is not read as a URL scheme.
    EXPECT_EQ(a.body,
              "<pre>\n"
              "<a href=\"a%20%3C&%3E%20%22q%22.txt\">a &lt;&amp;&gt; &#34;q&#34;.txt</a>\n"
              "<a href=\"b.txt\">b.txt</a>\n"
              "<a href=\"sub/\">sub/</a>\n"
              "<a href=\"./x:y\">x:y</a>\n"
              "<a href=\"%C3%BCn%C3%AF\">ünï</a>\n"
              "</pre>\n");
}

TEST(StandardAnswers, DirectoryAnswerRefusesDotDotAndHonoursIfModifiedSince) {
    TempTree tree;
    http::ResponseWriter w;
    // A path with a ".." segment is refused with 400 before the directory is read.
    ASSERT_TRUE(answer_directory(w, "GET", http::Fields{}, "/static/img/../", tree.path(), 1));
    auto a = finish(w);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, "invalid URL path\n");

    http::ResponseWriter w2;
    http::Fields request;
    // A time equal to the directory's own second counts as not modified, which gives 304.
    request.add("If-Modified-Since", "Tue, 14 Nov 2023 22:13:20 GMT");
    ASSERT_TRUE(answer_directory(w2, "GET", request, "/static/", tree.path(),
                                 1700000000LL * 1'000'000'000));
    EXPECT_EQ(finish(w2).status, 304);
}

TEST(StandardAnswers, DirectoryThatCannotBeRead) {
    TempTree tree;
    http::ResponseWriter w;
    // "gone" does not exist, yet answer_directory still returns true and writes a plain-text 500.
    ASSERT_TRUE(answer_directory(w, "GET", http::Fields{}, "/static/", tree / "gone", 1));
    const auto a = finish(w);
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.field("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(a.body, "Error reading directory\n");
}


}  // namespace
}  // namespace rookery::static_files
