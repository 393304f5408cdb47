/*
 * Tests Statistics, which times requests per method, path and controller. add() records a request,
 * drain() folds what was recorded into the shared table, and start_draining runs drains on a
 * timer. snapshot() reports everything added so far in sorted rows, plus an "unlisted" total for
 * requests that got no row of their own. The tests cover merging, ordering, draining from several
 * threads at once, the table's size bounds and the separation of two objects.
 */
#include "rookery/admin/statistics.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace rookery::admin {
namespace {

using std::chrono::nanoseconds;

// Linear search over the rows; returns nullptr when no row matches all three keys.
const Row* find_row(const Snapshot& s, std::string_view path, std::string_view method,
                    std::string_view controller) {
    for (const Row& r : s.rows)
        if (r.path == path && r.method == method && r.controller == controller) return &r;
    return nullptr;
}

// The six adds give four rows, because an empty controller and "HelloController" on the same path
// and method count as different rows.
TEST(Statistics, OneRowPerPathMethodAndControllerWithItsTimes) {
    Statistics stats;
    stats.add("GET", "/hello", "HelloController", nanoseconds(300));
    stats.add("GET", "/hello", "HelloController", nanoseconds(100));
    stats.add("GET", "/hello", "HelloController", nanoseconds(200));
    stats.add("POST", "/hello", "HelloController", nanoseconds(50));
    stats.add("GET", "/nosuch", "", nanoseconds(7));
    stats.add("GET", "/hello", "", nanoseconds(9));

    const Snapshot s = stats.snapshot();
    ASSERT_EQ(s.rows.size(), 4u);
    // Ordered by path, then method, then controller.
    EXPECT_EQ(s.rows[0].controller, "");
    EXPECT_EQ(s.rows[1].controller, "HelloController");
    EXPECT_EQ(s.rows[1].method, "GET");
    EXPECT_EQ(s.rows[2].method, "POST");
    EXPECT_EQ(s.rows[3].path, "/nosuch");

    const Figures& get = s.rows[1].figures;
    EXPECT_EQ(get.requests, 3u);
    EXPECT_EQ(get.total, nanoseconds(600));
    EXPECT_EQ(get.min, nanoseconds(100));
    EXPECT_EQ(get.max, nanoseconds(300));
    // The average is the total divided by the count: 600 / 3 = 200 ns.
    EXPECT_EQ(get.average(), nanoseconds(200));
    EXPECT_EQ(s.unlisted.requests, 0u);
}

// Figures keep accumulating after a snapshot. After three rounds there are 1 + 3 × 2 = 7 requests
// and 10 + 3 × 41 = 133 ns in total.
TEST(Statistics, DrainsAccumulateAcrossSnapshots) {
    Statistics stats;
    stats.add("GET", "/", "MainController", nanoseconds(10));
    EXPECT_EQ(stats.snapshot().rows.at(0).figures.requests, 1u);
    // The buffer that was drained is written again and drained again without loss.
    for (int round = 0; round < 3; ++round) {
        stats.add("GET", "/", "MainController", nanoseconds(1));
        stats.add("GET", "/", "MainController", nanoseconds(40));
        stats.drain();
    }
    const Figures f = stats.snapshot().rows.at(0).figures;
    EXPECT_EQ(f.requests, 7u);
    EXPECT_EQ(f.total, nanoseconds(10 + 3 * 41));
    EXPECT_EQ(f.min, nanoseconds(1));
    EXPECT_EQ(f.max, nanoseconds(40));
}

TEST(Statistics, EmptyStatisticsHaveNoRowsAndZeroAverage) {
    Statistics stats;
    const Snapshot s = stats.snapshot();
    EXPECT_TRUE(s.rows.empty());
    // With zero requests the average is 0, not a division by zero.
    EXPECT_EQ(s.unlisted.average(), nanoseconds(0));
}

// Paths /p0 to /p2 are each shared by two of the six threads, so each row must count 40000
// requests. This holds even though the 1 ms drainer and the workers' own drains run at the same
// time.
TEST(Statistics, ManyThreadsWhileDrainingLoseNothing) {
    Statistics stats;
    stats.start_draining(std::chrono::milliseconds(1));
    constexpr int threads = 6, per_thread = 20000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&stats, t] {
            const std::string path = "/p" + std::to_string(t % 3);
            for (int i = 0; i < per_thread; ++i) {
                // i % 100 + 1 cycles through 1 to 100, so 20000 adds are 200 runs summing to 5050
                // each.
                stats.add("GET", path, "C", nanoseconds(i % 100 + 1));
                if (i % 1000 == 0) stats.drain();  // drains from request threads too
            }
        });
    for (auto& w : workers) w.join();

    const Snapshot s = stats.snapshot();
    ASSERT_EQ(s.rows.size(), 3u);
    std::uint64_t total = 0;
    for (const Row& r : s.rows) {
        EXPECT_EQ(r.figures.requests, 2u * per_thread) << r.path;
        EXPECT_EQ(r.figures.min, nanoseconds(1));
        EXPECT_EQ(r.figures.max, nanoseconds(100));
        // Each thread adds 1..100 evenly: 200 runs of 5050 ns.
        EXPECT_EQ(r.figures.total, nanoseconds(2 * 200 * 5050));
        total += r.figures.requests;
    }
    EXPECT_EQ(total, std::uint64_t(threads) * per_thread);
}

TEST(Statistics, OutsideInputCannotGrowTheTableBeyondItsBounds) {
    // As the calls below show, the limits allow three rows and paths of at most 8 bytes.
    // /toolongpath (5 ns) and the fourth path /d (2 ns) go to unlisted, which then has 2 requests,
    // 7 ns in total, a minimum of 2 and a maximum of 5. /a, which already holds a row, still gets
    // counted there.
    Statistics stats(StatisticsLimits{3, 8});
    stats.add("GET", "/a", "", nanoseconds(1));
    stats.add("GET", "/b", "", nanoseconds(1));
    stats.add("GET", "/toolongpath", "", nanoseconds(5));  // 11 bytes > 8
    stats.drain();
    stats.add("GET", "/c", "", nanoseconds(1));
    stats.drain();
    stats.add("GET", "/d", "", nanoseconds(2));  // a fourth row: unlisted
    stats.add("GET", "/a", "", nanoseconds(1));  // a known row still counts
    const Snapshot s = stats.snapshot();
    ASSERT_EQ(s.rows.size(), 3u);
    EXPECT_EQ(find_row(s, "/a", "GET", "")->figures.requests, 2u);
    EXPECT_NE(find_row(s, "/c", "GET", ""), nullptr);
    EXPECT_EQ(find_row(s, "/d", "GET", ""), nullptr);
    EXPECT_EQ(find_row(s, "/toolongpath", "GET", ""), nullptr);
    EXPECT_EQ(s.unlisted.requests, 2u);
    EXPECT_EQ(s.unlisted.total, nanoseconds(7));
    EXPECT_EQ(s.unlisted.min, nanoseconds(2));
    EXPECT_EQ(s.unlisted.max, nanoseconds(5));
}

// Both objects are fed from the same thread, yet neither sees the other's requests.
TEST(Statistics, TwoObjectsOnOneThreadKeepTheirOwnFigures) {
    Statistics a, b;
    a.add("GET", "/x", "", nanoseconds(1));
    b.add("GET", "/y", "", nanoseconds(1));
    a.add("GET", "/x", "", nanoseconds(1));
    ASSERT_EQ(a.snapshot().rows.size(), 1u);
    EXPECT_EQ(a.snapshot().rows[0].figures.requests, 2u);
    ASSERT_EQ(b.snapshot().rows.size(), 1u);
    EXPECT_EQ(b.snapshot().rows[0].path, "/y");
}

}  // namespace
}  // namespace rookery::admin
