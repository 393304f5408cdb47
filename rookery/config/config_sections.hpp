#pragma once
#include <map>
#include <string>

namespace rookery::config {

// What a configuration file yields: section name to key to value. Section
// names and keys are lower case; values are as the file wrote them after
// trimming, unquoting and expansion. Keys before the first section line are in
// the section "default".
using ConfigSections = std::map<std::string, std::map<std::string, std::string>>;

}  // namespace rookery::config
