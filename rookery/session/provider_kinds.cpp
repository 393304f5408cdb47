/*
 * Lists the registered kinds for error messages and adds the three built-in factories.
 */
#include "rookery/session/provider_kinds.hpp"

#include "rookery/session/cookie_provider.hpp"
#include "rookery/session/file_provider.hpp"
#include "rookery/session/memory_provider.hpp"

namespace rookery::session {

std::string ProviderKinds::names() const {
    std::string out;
    // The map is ordered, so the names come out sorted, and the separator goes only between names.
    for (const auto& [name, factory] : kinds_) out.append(out.empty() ? "" : ", ").append(name);
    return out;
}

void register_builtin_kinds(ProviderKinds& kinds) {
    kinds.add("cookie", make_cookie_provider);
    kinds.add("file", make_file_provider);
    kinds.add("memory", make_memory_provider);
}

}  // namespace rookery::session
