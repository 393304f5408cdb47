#pragma once
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rookery/value/value.hpp"

namespace rookery::context {

// The request's data map: what the handler and the framework hand the template.
// Keys are texts. It has a lock of its own because a handler may share its context
// with tasks it starts; on the road itself only one task touches it.
class DataMap {
public:
    void set(std::string_view key, value::Value value);
    // The entry under key, or no value.
    value::Value get(std::string_view key) const;
    bool contains(std::string_view key) const;
    // A map value holding every entry, for template execution.
    value::Value to_value() const;
    void clear();

private:
    mutable std::mutex mutex_;
    // A handful of entries per request: a flat list whose slots keep their capacity
    // across requests beats a tree that allocates a node per key.
    std::vector<std::pair<std::string, value::Value>> entries_;
    std::size_t used_ = 0;
    // The map to_value built last. A pooled context's next request mostly sets
    // the same entries again; to_value then hands this out instead of building
    // a map (and allocating its nodes) per request.
    mutable value::Value built_;
};

}  // namespace rookery::context
