/*
 * Each path function asks Windows for UTF-16 text, converts it to UTF-8 through utf8() and turns
 * backslashes into "/" with generic_path(); system failures become std::system_error carrying
 * GetLastError().
 */
#include "rookery/platform/program_paths.hpp"

#include <windows.h>

#include <system_error>
#include <vector>

namespace rookery::platform {
namespace {

[[noreturn]] void throw_last_error() {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
}

// File names are UTF-16 on Windows; the program keeps UTF-8.
std::string utf8(const wchar_t* text, std::size_t n) {
    // An empty input would make WideCharToMultiByte report failure, so it returns early.
    if (n == 0) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    if (size <= 0) throw_last_error();
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

std::string program_file() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) throw_last_error();
        // A result equal to the buffer size means the name was cut short; the buffer then doubles
        // and the call repeats.
        if (n < buffer.size()) return generic_path(utf8(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
}

std::string current_directory() {
    // Called with no buffer, this returns the size needed including the terminating null, so a
    // successful second call reports n below size.
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) throw_last_error();
    std::vector<wchar_t> buffer(size);
    const DWORD n = GetCurrentDirectoryW(size, buffer.data());
    if (n == 0 || n >= size) throw_last_error();
    return generic_path(utf8(buffer.data(), n));
}

std::string generic_path(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

bool is_absolute_path(std::string_view path) {
    if (!path.empty() && path.front() == '/') return true;
    // For example "c:/x" passes, while "c:x", which is relative to the drive's current directory,
    // does not.
    const bool drive = path.size() >= 3 &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive && path[1] == ':' && path[2] == '/';
}

}  // namespace rookery::platform
