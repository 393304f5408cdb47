/*
 * Checks four path helpers. clean_request_path makes an absolute slash path, treating backslashes
 * as separators and resolving dot elements. clean_slash_path cleans on slashes only and keeps
 * relative paths relative. join_file_path puts a cleaned request path under a directory, and
 * contains_dot_dot spots a ".." element split by either slash.
 */
#include "rookery/static/clean_path.hpp"

#include <gtest/gtest.h>

namespace rookery::static_files {
namespace {

TEST(CleanPath, RequestPaths) {
    // "/static/../conf/app.conf" loses "static" together with its "..". "/a/b/../../.." pops both
    // names and then stays at "/". "/..." and "..b" are ordinary names.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", "/"},
        {"/", "/"},
        {"/static/css/site.css", "/static/css/site.css"},
        {"/static//css/./site.css", "/static/css/site.css"},
        {"/static\\css\\site.css", "/static/css/site.css"},
        {"/static/css/site.css/", "/static/css/site.css"},
        {"/static/../conf/app.conf", "/conf/app.conf"},
        {"/../../etc/passwd", "/etc/passwd"},
        {"/static/..\\..\\etc/passwd", "/etc/passwd"},
        {"static/a", "/static/a"},
        {"/a/b/../../..", "/"},
        {"/a/./b/.", "/a/b"},
        {"/...", "/..."},
        {"/a/..b", "/a/..b"},
        {"\\\\", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(clean_request_path(c.in), c.out);
    }
}

TEST(CleanPath, SlashPathsKeepBackslashesAndRelativeness) {
    // Unlike the request form, backslashes stay part of names and leading ".." elements survive,
    // except right after the root, where "/.." becomes "/".
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", "."},
        {"static/./css", "static/css"},
        {"./static", "static"},
        {"a/..", "."},
        {"../x", "../x"},
        {"../../x/..", "../.."},
        {"/..", "/"},
        {"/static\\img/", "/static\\img"},
        {"a//b/", "a/b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(clean_slash_path(c.in), c.out);
    }
}

TEST(CleanPath, JoinsFilePaths) {
    // The result is the cleaned directory followed by the cleaned request path, with no trailing
    // slash, so "./static/" with "/" gives "static".
    EXPECT_EQ(join_file_path("static", "/css/a.css"), "static/css/a.css");
    EXPECT_EQ(join_file_path("./static/", "/"), "static");
    EXPECT_EQ(join_file_path("/srv/www", "/a"), "/srv/www/a");
    EXPECT_EQ(join_file_path("../assets", "/a"), "../assets/a");
    // An empty directory is the working directory, never the file system root.
    EXPECT_EQ(join_file_path("", "/etc/passwd"), "etc/passwd");
}

TEST(CleanPath, DotDotElements) {
    EXPECT_TRUE(contains_dot_dot("/static/../x"));
    EXPECT_TRUE(contains_dot_dot(".."));
    EXPECT_TRUE(contains_dot_dot("/a\\..\\b"));
    EXPECT_TRUE(contains_dot_dot("/a/.."));
    // Only whole elements count; "..b" and "c.." are names.
    EXPECT_FALSE(contains_dot_dot("/a/..b/c.."));
    EXPECT_FALSE(contains_dot_dot("/"));
}

}  // namespace
}  // namespace rookery::static_files
