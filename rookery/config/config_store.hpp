#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "rookery/config/config_error.hpp"
#include "rookery/config/config_reader.hpp"
#include "rookery/config/config_sections.hpp"
#include "rookery/config/load_configuration.hpp"

namespace rookery::config {

// The parsed configuration file, kept for the whole run. Empty when no file was
// found, so that every lookup then finds nothing.
//
// Key names are matched without regard to case. A name "section::key" names a
// key of that section; a bare name is looked for in "default". Every lookup
// except section() applies the run-mode rule: the key is looked for first in
// the section named after settings().RunMode as it stands at the moment of the
// lookup, then as named.
//
// Thread-safety: replace() holds the lock exclusively, each lookup holds it
// shared, so lookups may come from many threads at once.
class ConfigStore {
  public:
    ConfigStore() = default;
    ConfigStore(const ConfigStore&) = delete;
    ConfigStore& operator=(const ConfigStore&) = delete;

    // Puts a parsed file in place of the current contents.
    void replace(ConfigSections sections);

    // The text of a key, or the empty text when it is missing.
    std::string string(std::string_view key) const;
    // The text split at every ";" without trimming; empty text gives no pieces.
    std::vector<std::string> strings(std::string_view key) const;
    // An optional sign and decimal digits within the signed 64-bit range.
    std::optional<std::int64_t> int64(std::string_view key) const;
    // One of the words 1 t T true TRUE True y Y yes YES Yes on ON On, or
    // 0 f F false FALSE False n N no NO No off OFF Off.
    std::optional<bool> boolean(std::string_view key) const;
    // A decimal floating-point number in the usual notation.
    std::optional<double> float64(std::string_view key) const;

    // As above, but the given default where the text is empty or the value
    // does not convert.
    std::string default_string(std::string_view key, std::string_view fallback) const;
    std::vector<std::string> default_strings(std::string_view key,
                                             std::vector<std::string> fallback) const;
    std::int64_t default_int64(std::string_view key, std::int64_t fallback) const;
    bool default_bool(std::string_view key, bool fallback) const;
    double default_float64(std::string_view key, double fallback) const;

    // A whole section's keys and values, the name in any case; no run-mode rule.
    std::optional<std::map<std::string, std::string>> section(std::string_view name) const;

  private:
    // The value a name finds without the run-mode rule; empty when missing.
    std::string raw(std::string_view name) const;
    std::string mode_key(std::string_view key) const;

    mutable std::shared_mutex lock_;
    ConfigSections sections_;
};

// The process-wide store that load_configuration() fills.
ConfigStore& app_config();

// Converters behind the lookups, exposed for their own tests and for callers
// that hold a text already. Each returns nothing where the text does not convert.
std::optional<std::int64_t> parse_int64(std::string_view text);
std::optional<bool> parse_bool(std::string_view text);
std::optional<double> parse_float64(std::string_view text);

}  // namespace rookery::config
