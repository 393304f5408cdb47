#pragma once
#include <string>
#include <string_view>

namespace rookery::log {

// The options text of an output with the value of every "password" key (any
// case, quoted or not, in valid JSON or not) replaced by "******", for texts
// that are shown on standard error. Pure function.
std::string mask_secrets(std::string_view options);

}  // namespace rookery::log
