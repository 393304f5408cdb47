#include "rookery/app/flags.hpp"

namespace rookery::app {

bool Flags::add(Flag flag) {
    if (find(flag.name) != nullptr) return false;
    flags_.push_back(std::move(flag));
    return true;
}

const Flag* Flags::find(std::string_view name) const {
    for (const Flag& f : flags_)
        if (f.name == name) return &f;
    return nullptr;
}

Flags& command_line_flags() {
    static Flags flags;
    return flags;
}

}  // namespace rookery::app
