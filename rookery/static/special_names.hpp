#pragma once
#include <string_view>

namespace rookery::static_files {

// Whether reserved device names count as special (Windows) or as ordinary file names
// (Linux, where "aux.js" or "con.css" are files like any other).
enum class DeviceNames { ordinary, reserved };

// Reports whether element is one of Windows' reserved device names: CON, PRN, AUX, NUL,
// COM0 to COM9, LPT0 to LPT9 (also with the superscript digits 1, 2 and 3), CONIN$,
// CONOUT$ and CLOCK$, in any case, also with an extension or blanks after the name
// ("nul.txt", "Com1 .log"): Windows opens the device for every one of them.
bool is_device_name(std::string_view element);

// Reports whether an element of the cleaned request path cleaned is a name that
// Windows does not read as the plain file name it looks like, so that a request could
// reach something else through it: an element holding ":" (a drive "C:", an
// alternate data stream "file.txt::$DATA"), one that ends with "." or a blank (Windows
// drops them: "app.conf." opens "app.conf"), and with DeviceNames::reserved a device
// name. Backslashes never remain in a cleaned path: they separate elements.
bool has_special_name(std::string_view cleaned, DeviceNames device_names);

}  // namespace rookery::static_files
