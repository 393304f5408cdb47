/*
 * Reads the program's file and current directory from Linux, where paths already use "/" and need
 * no conversion.
 */
#include "rookery/platform/program_paths.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace rookery::platform {

std::string program_file() {
    std::vector<char> buffer(4096);
    // readlink writes no terminating null, so the string is built from the returned length n.
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) throw std::system_error(errno, std::generic_category());
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

std::string current_directory() {
    std::vector<char> buffer(4096);
    for (;;) {
        // ERANGE means the buffer was too small: the loop doubles it and asks again.
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
        if (errno != ERANGE) throw std::system_error(errno, std::generic_category());
        buffer.resize(buffer.size() * 2);
    }
}

std::string generic_path(std::string_view path) { return std::string(path); }

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

}  // namespace rookery::platform
