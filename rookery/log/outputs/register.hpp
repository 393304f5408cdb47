#pragma once

namespace rookery::log::outputs {

// Gives the output kinds "conn", "file", "jianliao", "multifile", "slack" and
// "smtp" their factories in the logger's table of kinds, and sets up libcurl.
// Start-up only: after log::start_logging() and before the configuration file
// resets the logger, on one thread. Runs once.
void register_output_kinds();

}  // namespace rookery::log::outputs
