/*
 * Checks FileCache, which keeps file contents in memory, one entry per path and encoding. fetch
 * takes the file's stat result and reads the file, compressing it for gzip or deflate, only when
 * no entry matches that size and modification time. It fills a CachedFile with shared bytes and
 * returns an empty string, or an error message, storing nothing on failure. Concurrent fetches are
 * expected to share one result.
 */
#include "rookery/static/file_cache.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "rookery/static/compress.hpp"
#include "wire.hpp"

namespace rookery::static_files {
namespace {

using testing::TempTree;

class FileCacheTest : public ::testing::Test {
  protected:
    // Stats the file first because fetch needs its current size and time; a failed stat is
    // reported and an empty FileInfo passed on.
    std::string fetch(std::string_view encoding, CachedFile& out) {
        const auto info = stat_path(path);
        EXPECT_TRUE(info.has_value());
        return cache.fetch(encoding, "static/site.css", path, info.value_or(FileInfo{}), out);
    }

    TempTree tree;
    std::string path = tree / "site.css";
    FileCache cache;
};

TEST_F(FileCacheTest, ReadsOnceAndAnswersFromMemory) {
    tree.write("site.css", "body{}");
    CachedFile first;
    CachedFile second;
    ASSERT_EQ(fetch("", first), "");
    ASSERT_EQ(fetch("", second), "");
    EXPECT_EQ(*first.content, "body{}");
    EXPECT_EQ(first.content, second.content);  // the same shared bytes
    EXPECT_EQ(first.encoding, "");
    EXPECT_EQ(first.size, 6u);
    EXPECT_EQ(first.mtime_ns, 1700000000LL * 1'000'000'000);
    EXPECT_EQ(cache.size(), 1u);
}

// An entry is reused only while both size and time match. Either change causes a fresh read into
// new shared bytes, replacing the entry instead of adding one.
TEST_F(FileCacheTest, AChangedFileIsReadAgain) {
    tree.write("site.css", "body{}");
    CachedFile a;
    ASSERT_EQ(fetch("", a), "");
    // Same size, new modification time.
    tree.write("site.css", "html{}", 1700000001);
    CachedFile b;
    ASSERT_EQ(fetch("", b), "");
    EXPECT_EQ(*b.content, "html{}");
    // Same modification time, new size.
    tree.write("site.css", "html{ }", 1700000001);
    CachedFile c;
    ASSERT_EQ(fetch("", c), "");
    EXPECT_EQ(*c.content, "html{ }");
    EXPECT_EQ(*a.content, "body{}");  // what was handed out never changes
    EXPECT_EQ(cache.size(), 1u);
}

TEST_F(FileCacheTest, OneEntryPerEncoding) {
    tree.write("site.css", std::string(4000, 'a'));
    CachedFile plain;
    CachedFile gzip;
    CachedFile deflate;
    ASSERT_EQ(fetch("", plain), "");
    ASSERT_EQ(fetch("gzip", gzip), "");
    ASSERT_EQ(fetch("deflate", deflate), "");
    // Each encoding is its own entry, so three fetches of one path give three entries.
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(gzip.encoding, "gzip");
    EXPECT_EQ(deflate.encoding, "deflate");
    EXPECT_EQ(*gzip.content, compress(*plain.content, "gzip"));
    EXPECT_EQ(*deflate.content, compress(*plain.content, "deflate"));
    EXPECT_EQ(gzip.size, 4000u);  // the file's size, not the compressed one
}

TEST_F(FileCacheTest, AFailureStoresNothing) {
    tree.write("site.css", "x");
    const auto info = *stat_path(path);
    // The stat result outlives the file, so fetch fails at open with the message "open <path>:
    // <reason>".
    std::filesystem::remove(path);
    CachedFile out;
    EXPECT_EQ(cache.fetch("", "static/site.css", path, info, out),
              "open " + path + ": no such file or directory");
    EXPECT_EQ(cache.size(), 0u);
    tree.mkdir("dir");
    // A directory fails at the read step, giving a read error instead.
    EXPECT_EQ(cache.fetch("", "d", tree / "dir", info, out),
              "read " + (tree / "dir") + ": is a directory");
}

TEST_F(FileCacheTest, ConcurrentRequestsShareOneRead) {
    tree.write("site.css", std::string(100000, 'z'));
    const auto info = *stat_path(path);
    std::vector<CachedFile> results(8);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&] { cache.fetch("gzip", "static/site.css", path, info, r); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r.content, results[0].content);
    EXPECT_EQ(cache.size(), 1u);
}

}  // namespace
}  // namespace rookery::static_files
