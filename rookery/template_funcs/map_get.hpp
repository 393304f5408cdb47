#pragma once
#include <span>

#include "rookery/value/value.hpp"

namespace rookery::template_funcs {

// The "map_get" lookup: the entry of map under keys[0], then within that entry under
// keys[1], and so on. Map keys are texts, so a key of another kind is looked up by its
// default text form (the integer 1 finds the key "1"). No value when map is not a map,
// when keys is empty, when a key is absent or when the lookup meets an entry that is not
// a map before the keys run out. Never throws.
value::Value map_get(const value::Value& map, std::span<const value::Value> keys);

}  // namespace rookery::template_funcs
