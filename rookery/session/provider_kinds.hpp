#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "rookery/session/provider.hpp"

namespace rookery::session {

using ProviderFactory = std::unique_ptr<Provider> (*)(const ProviderOptions&);

// The session storage kinds by name: the values that "SessionProvider" can take.
// Filled during the framework's start-up, read afterwards.
class ProviderKinds {
  public:
    void add(std::string name, ProviderFactory factory) { kinds_[std::move(name)] = factory; }
    // The factory of that kind, or null.
    ProviderFactory find(std::string_view name) const {
        auto it = kinds_.find(name);
        return it == kinds_.end() ? nullptr : it->second;
    }
    // The names, sorted, comma-separated ("cookie, file, memory").
    std::string names() const;

  private:
    std::map<std::string, ProviderFactory, std::less<>> kinds_;
};

// Adds "cookie", "file" and "memory".
void register_builtin_kinds(ProviderKinds& kinds);

}  // namespace rookery::session
