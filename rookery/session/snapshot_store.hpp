#pragma once
#include <string>
#include <vector>

#include "rookery/session/store.hpp"

namespace rookery::session {

// One change a request made to its session, kept so that the provider can replay it
// on the session as stored when the request ends: two requests that change different
// keys of one session at the same time both keep their change.
struct Change {
    enum class Kind { set, erase, flush } kind;
    std::string key;
    std::string value;
};

// Applies the changes, in order, to values.
void apply(const std::vector<Change>& changes, Values& values);

// A store holding its own copy of the values, read when the request started, and the
// request's changes. For providers whose sessions live outside the process's memory.
class SnapshotStore : public Store {
  public:
    SnapshotStore(std::string id, bool is_new, Values values)
        : Store(std::move(id), is_new), values_(std::move(values)) {}

    std::optional<std::string> get(std::string_view key) const override;
    void set(std::string_view key, std::string_view value) override;
    void erase(std::string_view key) override;
    void flush() override;

    const Values& values() const { return values_; }
    const std::vector<Change>& changes() const { return changes_; }

  private:
    Values values_;
    std::vector<Change> changes_;
};

}  // namespace rookery::session
