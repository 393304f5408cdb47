/*
 * Keeps sessions in a table from id to a shared Entry, guarded by the provider's mutex, while each
 * Entry guards its own values with its own mutex. Stores read and write the Entry directly, so a
 * change is visible at once to other requests of the same session, and release() only records the
 * time of use. Expiry compares the atomic last-use time with the lifetime, both when a session is
 * started and when sweep() clears the table. Stores share ownership of their Entry, so an entry
 * swept during a request stays valid until that store is gone.
 */
#include "rookery/session/memory_provider.hpp"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "rookery/session/random.hpp"

namespace rookery::session {
namespace {

using TimePoint = std::chrono::system_clock::time_point;

struct Entry {
    // Guards values for every store of the session. get() returns a copy, so no reference to a
    // value outlives the lock.
    mutable std::mutex mutex;
    Values values;
    // Written by the request tasks, read by the sweep under the table's lock only.
    std::atomic<TimePoint::rep> last_used{0};
};

class MemoryStore : public Store {
  public:
    MemoryStore(std::string id, bool is_new, std::shared_ptr<Entry> entry)
        : Store(std::move(id), is_new), entry_(std::move(entry)) {}

    std::optional<std::string> get(std::string_view key) const override {
        std::lock_guard lock(entry_->mutex);
        auto it = entry_->values.find(key);
        if (it == entry_->values.end()) return std::nullopt;
        return it->second;
    }
    void set(std::string_view key, std::string_view value) override {
        std::lock_guard lock(entry_->mutex);
        entry_->values.insert_or_assign(std::string(key), std::string(value));
    }
    void erase(std::string_view key) override {
        std::lock_guard lock(entry_->mutex);
        if (auto it = entry_->values.find(key); it != entry_->values.end())
            entry_->values.erase(it);
    }
    void flush() override {
        std::lock_guard lock(entry_->mutex);
        entry_->values.clear();
    }

    Entry& entry() { return *entry_; }

  private:
    std::shared_ptr<Entry> entry_;
};

class MemoryProvider : public Provider {
  public:
    explicit MemoryProvider(const ProviderOptions& options)
        : lifetime_(options.max_lifetime), now_(options.now) {}

    std::unique_ptr<Store> start(std::string_view presented) override {
        const TimePoint now = now_();
        if (is_id(presented)) {
            std::lock_guard lock(mutex_);
            if (auto it = sessions_.find(presented); it != sessions_.end()) {
                // An expired session found here is removed at once rather than left for the sweep.
                if (!expired(*it->second, now)) {
                    it->second->last_used.store(now.time_since_epoch().count());
                    return std::make_unique<MemoryStore>(it->first, false, it->second);
                }
                sessions_.erase(it);
            }
        }
        // The entry and its id are made outside the table's lock, and the lock is taken again only
        // to insert them.
        auto entry = std::make_shared<Entry>();
        entry->last_used.store(now.time_since_epoch().count());
        std::string id = new_id();
        std::lock_guard lock(mutex_);
        sessions_.emplace(id, entry);
        return std::make_unique<MemoryStore>(std::move(id), true, std::move(entry));
    }

    void release(Store& store) override {
        // A long request keeps its session alive until it ends.
        static_cast<MemoryStore&>(store).entry().last_used.store(now_().time_since_epoch().count());
    }

    void sweep() override {
        const TimePoint now = now_();
        std::lock_guard lock(mutex_);
        // With a lifetime of 60 s, an entry last used at 100 s is removed by any sweep at 160 s or
        // later.
        std::erase_if(sessions_, [&](const auto& item) { return expired(*item.second, now); });
    }

  private:
    bool expired(const Entry& e, TimePoint now) const {
        // The stored count is turned back into a time point of the same clock before the
        // subtraction.
        return now - TimePoint(TimePoint::duration(e.last_used.load())) >= lifetime_;
    }

    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };

    std::chrono::seconds lifetime_;
    Clock now_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<Entry>, Hash, std::equal_to<>> sessions_;
};

}  // namespace

std::unique_ptr<Provider> make_memory_provider(const ProviderOptions& options) {
    return std::make_unique<MemoryProvider>(options);
}

}  // namespace rookery::session
