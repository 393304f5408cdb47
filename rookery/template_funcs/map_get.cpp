/*
 * Walks nested maps one key at a time, giving no value at the first absent key or non-map entry.
 */
#include "rookery/template_funcs/map_get.hpp"

#include <string>

namespace rookery::template_funcs {

value::Value map_get(const value::Value& map, std::span<const value::Value> keys) {
    // An empty key list gives no value, not the map itself.
    if (keys.empty()) return {};
    const value::Value* current = &map;
    for (auto const& key : keys) {
        if (current->kind() != value::Kind::map) return {};
        current = key.is_text() ? current->find(key.text()) : current->find(key.to_string());
        if (current == nullptr) return {};
    }
    return *current;
}

}  // namespace rookery::template_funcs
