/*
 * Keeps output kind names with optional factories in a vector in registration order, looked up by
 * linear scan.
 */
#include "rookery/log/output_kinds.hpp"

namespace rookery::log {

void OutputKinds::add(std::string name, OutputFactory factory) {
    for (auto& kind : kinds_) {
        if (kind.name == name) {
            // Replacing keeps the kind's place in names().
            kind.factory = std::move(factory);
            return;
        }
    }
    kinds_.push_back({std::move(name), std::move(factory)});
}

bool OutputKinds::contains(std::string_view name) const {
    for (const auto& kind : kinds_)
        if (kind.name == name) return true;
    return false;
}

const OutputFactory* OutputKinds::factory(std::string_view name) const {
    for (const auto& kind : kinds_)
        if (kind.name == name) return kind.factory ? &kind.factory : nullptr;
    return nullptr;
}

std::vector<std::string> OutputKinds::names() const {
    std::vector<std::string> out;
    for (const auto& kind : kinds_) out.push_back(kind.name);
    return out;
}

OutputKinds& output_kinds() {
    static OutputKinds table;
    return table;
}

}  // namespace rookery::log
