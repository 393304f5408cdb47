/*
 * Keeps a request's own copy of a session's values together with a log of each set, erase and
 * flush made on it. Each mutator appends to the log, updates the copy and then fires changed(), so
 * reads see the request's own writes while apply can replay the log onto another copy.
 */
#include "rookery/session/snapshot_store.hpp"

namespace rookery::session {

void apply(const std::vector<Change>& changes, Values& values) {
    for (const Change& c : changes) {
        switch (c.kind) {
            case Change::Kind::set:
                values.insert_or_assign(c.key, c.value);
                break;
            case Change::Kind::erase:
                // Erasing a missing key does nothing, so replaying an erase after another request
                // already removed the key is harmless.
                if (auto it = values.find(c.key); it != values.end()) values.erase(it);
                break;
            case Change::Kind::flush:
                values.clear();
                break;
        }
    }
}

std::optional<std::string> SnapshotStore::get(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void SnapshotStore::set(std::string_view key, std::string_view value) {
    changes_.push_back({Change::Kind::set, std::string(key), std::string(value)});
    values_.insert_or_assign(std::string(key), std::string(value));
    changed();
}

void SnapshotStore::erase(std::string_view key) {
    changes_.push_back({Change::Kind::erase, std::string(key), {}});
    if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
    changed();
}

void SnapshotStore::flush() {
    changes_.push_back({Change::Kind::flush, {}, {}});
    values_.clear();
    changed();
}

}  // namespace rookery::session
