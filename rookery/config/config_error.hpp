#pragma once
#include <stdexcept>
#include <string>

namespace rookery::config {

// A fault that ends start-up: the configuration file cannot be read or parsed,
// or the application path or working directory cannot be determined. what() is
// the complete text that start-up writes to standard error before exiting with
// status 2.
class ConfigError : public std::runtime_error {
  public:
    explicit ConfigError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace rookery::config
