#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rookery/log/output.hpp"

namespace rookery::log {

// Makes a fresh output of one kind with that kind's defaults.
using OutputFactory = std::function<std::unique_ptr<Output>()>;

// The process-wide table of output kind names, the names that the "LogOutputs"
// setting can use. A kind may be registered without a factory: its name is
// known, but adding it fails because this build has no such output.
// Filled by start_logging() during start-up; read-only afterwards.
class OutputKinds {
  public:
    // Registers or replaces a kind.
    void add(std::string name, OutputFactory factory);

    // Reports whether the name is registered, with or without a factory.
    bool contains(std::string_view name) const;

    // The kind's factory, or nullptr when it is unregistered or has none.
    const OutputFactory* factory(std::string_view name) const;

    // Registered names in registration order.
    std::vector<std::string> names() const;

  private:
    struct Kind {
        std::string name;
        OutputFactory factory;
    };
    std::vector<Kind> kinds_;
};

OutputKinds& output_kinds();

}  // namespace rookery::log
