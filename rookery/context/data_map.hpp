#pragma once
#include <map>
#include <mutex>
#include <string>
#include <string_view>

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
    std::map<std::string, value::Value, std::less<>> entries_;
};

}  // namespace rookery::context
