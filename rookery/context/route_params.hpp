#pragma once
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rookery::context {

// The route parameters of one request: ordered name and value pairs. Setting a
// present name replaces its value in place; a new name is appended. clear() keeps
// the room (50 entries from the start) so that pooled contexts do not allocate.
class RouteParams {
public:
    RouteParams() {
        names_.reserve(50);
        values_.reserve(50);
    }
    void set(std::string_view name, std::string_view value);
    // The value of the first pair named exactly name, or empty text.
    std::string_view get(std::string_view name) const;
    std::map<std::string, std::string> all() const;
    void clear() {
        names_.clear();
        values_.clear();
    }
    std::size_t size() const { return names_.size(); }

private:
    std::vector<std::string> names_;
    std::vector<std::string> values_;
};

}  // namespace rookery::context
