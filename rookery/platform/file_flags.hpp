#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace rookery::platform {

// Flags that every open() of the program adds: close-on-exec on Linux, so that no child
// process inherits the descriptor; on Windows binary mode, without which the C runtime
// turns "\n" into "\r\n" and stops reading at a Ctrl-Z, and no inheritance.
#if defined(_WIN32)
inline constexpr int open_flags = O_BINARY | O_NOINHERIT;
#else
inline constexpr int open_flags = O_CLOEXEC;
#endif

// Gives the open file fd the permission bits mode, whatever the umask made of them.
// Windows files have no such bits: nothing happens there.
inline void set_file_mode([[maybe_unused]] int fd, [[maybe_unused]] unsigned mode) {
#if !defined(_WIN32)
    (void)::fchmod(fd, static_cast<mode_t>(mode));
#endif
}

}  // namespace rookery::platform
