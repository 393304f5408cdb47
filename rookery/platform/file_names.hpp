#pragma once

namespace rookery::platform {

// Reports whether the file system gives device names such as "CON" and "nul.txt" a
// meaning of their own (Windows) or takes them as ordinary file names (Linux).
#if defined(_WIN32)
inline constexpr bool reserves_device_names = true;
#else
inline constexpr bool reserves_device_names = false;
#endif

}  // namespace rookery::platform
