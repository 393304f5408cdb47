#include "rookery/admin/statistics.hpp"

#include <array>
#include <functional>
#include <unordered_map>
#include <utility>

namespace rookery::admin {

void Figures::add(std::chrono::nanoseconds elapsed) {
    if (requests == 0 || elapsed < min) min = elapsed;
    if (requests == 0 || elapsed > max) max = elapsed;
    ++requests;
    total += elapsed;
}

void Figures::merge(const Figures& other) {
    if (other.requests == 0) return;
    if (requests == 0 || other.min < min) min = other.min;
    if (requests == 0 || other.max > max) max = other.max;
    requests += other.requests;
    total += other.total;
}

std::chrono::nanoseconds Figures::average() const {
    if (requests == 0) return std::chrono::nanoseconds(0);
    return total / static_cast<std::int64_t>(requests);
}

namespace {

struct Key {
    std::string path, method, controller;
};
struct KeyView {
    std::string_view path, method, controller;
};

struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(const KeyView& k) const noexcept {
        std::hash<std::string_view> h;
        std::size_t seed = h(k.path);
        seed ^= h(k.method) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        seed ^= h(k.controller) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
    std::size_t operator()(const Key& k) const noexcept {
        return (*this)(KeyView{k.path, k.method, k.controller});
    }
};

struct KeyEqual {
    using is_transparent = void;
    static KeyView view(const Key& k) { return {k.path, k.method, k.controller}; }
    static KeyView view(const KeyView& k) { return k; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
        const KeyView x = view(a), y = view(b);
        return x.path == y.path && x.method == y.method && x.controller == y.controller;
    }
};

using Table = std::unordered_map<Key, Figures, KeyHash, KeyEqual>;

// A drained half keeps its rows (zeroed) so that the paths a thread serves again and
// again cost no allocation; past this many it starts afresh, so that a burst of
// one-off paths does not stay in every thread's buffer.
constexpr std::size_t kept_rows = 1024;

std::atomic<std::uint64_t> next_id{1};

}  // namespace

struct Statistics::Shard {
    struct Half {
        Table table;
        Figures unlisted;
    };
    // Odd while the owning thread is inside add(): the drain waits for it to turn
    // even before it reads the half that thread may have picked.
    std::atomic<std::uint64_t> writes{0};
    // The half the owning thread writes into; only the drain changes it.
    std::atomic<unsigned> active{0};
    std::array<Half, 2> halves;
};

Statistics::Statistics(StatisticsLimits limits)
    : limits_(limits), id_(next_id.fetch_add(1, std::memory_order_relaxed)) {}

Statistics::~Statistics() {
    {
        std::lock_guard lock(stop_mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    if (drainer_.joinable()) drainer_.join();
}

Statistics::Shard& Statistics::local_shard() {
    // A thread's buffers, one per Statistics object it has added to; the program has
    // one, tests a few.
    thread_local std::vector<std::pair<std::uint64_t, Shard*>> cache;
    for (const auto& [id, shard] : cache)
        if (id == id_) return *shard;
    auto shard = std::make_unique<Shard>();
    Shard* raw = shard.get();
    {
        std::lock_guard lock(shards_mutex_);
        shards_.push_back(std::move(shard));
    }
    cache.emplace_back(id_, raw);
    return *raw;
}

void Statistics::add(std::string_view method, std::string_view path, std::string_view controller,
                     std::chrono::nanoseconds elapsed) noexcept {
    Shard* shard = nullptr;
    try {
        shard = &local_shard();
    } catch (const std::bad_alloc&) {
        return;  // out of memory for a first buffer: this request goes uncounted
    }
    // seq_cst on both sides: either the drain sees this write in progress, or this
    // write sees the half the drain has switched to.
    shard->writes.fetch_add(1, std::memory_order_seq_cst);
    Shard::Half& half = shard->halves[shard->active.load(std::memory_order_seq_cst)];
    if (path.size() > limits_.max_path_bytes) {
        half.unlisted.add(elapsed);
    } else if (auto it = half.table.find(KeyView{path, method, controller});
               it != half.table.end()) {
        it->second.add(elapsed);
    } else if (half.table.size() >= limits_.max_rows) {
        half.unlisted.add(elapsed);
    } else {
        try {
            half.table
                .emplace(Key{std::string(path), std::string(method), std::string(controller)},
                         Figures{})
                .first->second.add(elapsed);
        } catch (const std::bad_alloc&) {
            half.unlisted.add(elapsed);
        }
    }
    shard->writes.fetch_add(1, std::memory_order_release);
}

void Statistics::merge_shard(Shard& shard) {
    const unsigned old = shard.active.load(std::memory_order_relaxed);
    shard.active.store(1 - old, std::memory_order_seq_cst);
    const std::uint64_t writes = shard.writes.load(std::memory_order_seq_cst);
    // An add() in progress may have picked the old half: wait for that one call only.
    if (writes & 1)
        while (shard.writes.load(std::memory_order_acquire) == writes) std::this_thread::yield();

    Shard::Half& half = shard.halves[old];
    {
        std::lock_guard lock(table_mutex_);
        for (auto& [key, figures] : half.table) {
            if (figures.requests == 0) continue;
            try {
                RowKey row{key.path, key.method, key.controller};
                auto it = table_.find(row);
                if (it == table_.end()) {
                    if (table_.size() >= limits_.max_rows) {
                        unlisted_.merge(figures);
                        continue;
                    }
                    it = table_.emplace(std::move(row), Figures{}).first;
                }
                it->second.merge(figures);
            } catch (const std::bad_alloc&) {
                // Counted all the same, so that the half can be reset below and
                // nothing is merged twice.
                unlisted_.merge(figures);
            }
        }
        unlisted_.merge(half.unlisted);
    }
    if (half.table.size() > kept_rows)
        half.table.clear();
    else
        for (auto& entry : half.table) entry.second = Figures{};
    half.unlisted = Figures{};
}

void Statistics::drain() {
    std::lock_guard drain_lock(drain_mutex_);
    std::vector<Shard*> shards;
    {
        std::lock_guard lock(shards_mutex_);
        for (const auto& s : shards_) shards.push_back(s.get());
    }
    for (Shard* s : shards) merge_shard(*s);
}

Snapshot Statistics::snapshot() {
    drain();
    Snapshot out;
    std::lock_guard lock(table_mutex_);
    out.rows.reserve(table_.size());
    for (const auto& [key, figures] : table_)
        out.rows.push_back(Row{key.path, key.method, key.controller, figures});
    out.unlisted = unlisted_;
    return out;
}

void Statistics::start_draining(std::chrono::milliseconds interval) {
    drainer_ = std::thread([this, interval] {
        std::unique_lock lock(stop_mutex_);
        while (!stop_.wait_for(lock, interval, [this] { return stopping_; })) {
            lock.unlock();
            drain();
            lock.lock();
        }
    });
}

}  // namespace rookery::admin
