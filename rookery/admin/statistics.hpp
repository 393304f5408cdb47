#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

namespace rookery::admin {

// The figures of a group of requests: how many, and how long they took.
struct Figures {
    std::uint64_t requests = 0;
    std::chrono::nanoseconds total{0};
    std::chrono::nanoseconds min{0};  // meaningful only when requests > 0
    std::chrono::nanoseconds max{0};

    void add(std::chrono::nanoseconds elapsed);
    void merge(const Figures& other);
    // total / requests; zero when there were none.
    std::chrono::nanoseconds average() const;
};

// One row of the statistics: the requests of one decoded path, method and
// controller type name (empty when no route was dispatched).
struct Row {
    std::string path;
    std::string method;
    std::string controller;
    Figures figures;
};

struct Snapshot {
    // Ordered by path, then method, then controller.
    std::vector<Row> rows;
    // Requests that have no row: their path was longer than max_path_bytes, or the
    // table already held max_rows rows when their first request came.
    Figures unlisted;
};

// Bounds on what outside input can make the statistics hold: every new path a
// client sends would otherwise be a row kept for the life of the process.
struct StatisticsLimits {
    std::size_t max_rows = 10000;
    std::size_t max_path_bytes = 1024;
};

// The request statistics of the administration server.
//
// add() runs on the request threads and never waits for a lock: each thread writes
// into a buffer of its own (two halves, one of which the drain takes while the thread
// writes into the other). drain() merges the buffers into the table, on whichever
// thread calls it: the background task of start_draining(), or snapshot(). The
// object must outlive every thread that adds to it and the draining task (the
// destructor stops that).
class Statistics {
  public:
    explicit Statistics(StatisticsLimits limits = {});
    ~Statistics();
    Statistics(const Statistics&) = delete;
    Statistics& operator=(const Statistics&) = delete;

    // Counts one finished request. Any thread; lock-free after a thread's first call
    // (which registers its buffer); allocates only for a row the thread has not seen.
    void add(std::string_view method, std::string_view path, std::string_view controller,
             std::chrono::nanoseconds elapsed) noexcept;

    // Merges every buffer into the table. Any thread; drains run one at a time, and
    // each waits at most for the one add() in progress on each buffer.
    void drain();

    // Drains, then copies the table.
    Snapshot snapshot();

    // Starts the background task that drains every interval, until destruction.
    // Called at most once.
    void start_draining(std::chrono::milliseconds interval);

  private:
    struct Shard;
    struct RowKey {
        std::string path, method, controller;
        friend bool operator<(const RowKey& a, const RowKey& b) {
            return std::tie(a.path, a.method, a.controller) <
                   std::tie(b.path, b.method, b.controller);
        }
    };

    Shard& local_shard();
    void merge_shard(Shard& shard);

    const StatisticsLimits limits_;
    const std::uint64_t id_;  // tells this object's buffers apart in a thread's cache

    std::mutex shards_mutex_;  // guards shards_
    std::vector<std::unique_ptr<Shard>> shards_;

    std::mutex drain_mutex_;  // one drain at a time

    std::mutex table_mutex_;  // guards table_ and unlisted_
    std::map<RowKey, Figures> table_;
    Figures unlisted_;

    std::mutex stop_mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread drainer_;
};

}  // namespace rookery::admin
