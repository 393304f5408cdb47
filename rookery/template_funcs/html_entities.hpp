#pragma once
#include <span>
#include <string_view>

namespace rookery::template_funcs {

// One HTML5 named character reference: the name after "&", with its ";" where the name
// takes one (the legacy names such as "amp" appear a second time without it), and the
// UTF-8 text it stands for (one or two code points).
struct NamedReference {
    std::string_view name;
    std::string_view text;
};

// The full HTML5 table (2231 entries), sorted by name in byte order. Static data, safe
// from any thread.
std::span<const NamedReference> named_references();

}  // namespace rookery::template_funcs
