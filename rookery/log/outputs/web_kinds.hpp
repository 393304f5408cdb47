#pragma once

#include "rookery/log/output_kinds.hpp"

namespace rookery::log::outputs {

// Adds the kinds that send over libcurl, "jianliao", "slack" and "smtp", after starting
// libcurl. A build without libcurl (Windows) adds none; its run operation refuses
// them by name.
void register_web_kinds(OutputKinds& kinds);

}  // namespace rookery::log::outputs
