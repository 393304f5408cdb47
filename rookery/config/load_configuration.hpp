#pragma once
#include <optional>
#include <string>

namespace rookery::config {

class ConfigStore;

// The environment variable that names the run mode and the file.
inline constexpr const char* run_mode_variable = "ROOKERY_RUNMODE";

// The configuration step of start-up, after start_settings(). Looks for the
// file (find_config_file()); when there is none nothing happens: the settings
// keep their defaults, even the run mode, and the logger stays as created.
// Otherwise reads it into app_config(), assigns the settings from it
// (assign_settings()) and resets the logger from them; each logger output that
// cannot be added prints one line on standard error,
//   <kind> with the config "<options>" got err:<error>
// and the others are added all the same.
// Start-up thread only. Throws ConfigError when the file cannot be read or
// parsed; the caller writes what() to standard error and exits with status 2.
void load_configuration();

// The path of the configuration file, or nothing: "app.conf", or the value of
// ROOKERY_RUNMODE followed by ".app.conf" when it is set and not empty, looked
// for in "conf" below work_dir(), then in "conf" below app_path(). A path whose
// examination fails for a reason other than its absence counts as found, so
// that the read reports the reason.
std::optional<std::string> find_config_file();

// Assigns settings() from store in the fixed order: every text, integer and
// boolean member group by group (general, listen, web, log, session), each
// lookup under the run mode in force at that moment; then RunMode from
// ROOKERY_RUNMODE or the file; then the special keys "StaticDir",
// "StaticExtensionsToGzip" and "LogOutputs". Values that are missing or do not
// convert leave the member as it was. Start-up thread only.
void assign_settings(const ConfigStore& store);

}  // namespace rookery::config
