// The static files' file-system calls on Windows: the wide-character API, with the
// program's UTF-8 paths converted at this edge.
#include "rookery/static/file_system.hpp"

#include <windows.h>

#include <memory>

namespace rookery::static_files {
namespace {

// Converts UTF-8 to UTF-16 in two passes, first for the length and then for the text. Invalid
// UTF-8 or an empty path gives empty text, which each caller treats as a name that finds nothing.
std::wstring wide(const std::string& path) {
    if (path.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                      static_cast<int>(path.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                        out.data(), n);
    return out;
}

// With input length -1 the count includes the terminating NUL, so n of 1 means an empty name and 0
// a failed conversion; both give empty text.
std::string narrow(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.pop_back();  // the terminating NUL
    return out;
}

// FILETIME counts 100 ns steps since 1601.
std::int64_t unix_nanoseconds(FILETIME t) {
    const std::int64_t ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    // The subtraction moves the tick count from the 1601 epoch to the Unix epoch, and the factor
    // 100 turns ticks into nanoseconds.
    return (ticks - 116444736000000000LL) * 100;
}

FileInfo info_of(DWORD attributes, DWORD size_high, DWORD size_low, FILETIME written) {
    FileInfo info;
    info.is_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Devices are neither directory nor regular; anything else that is not a directory counts as
    // regular.
    info.is_regular = !info.is_directory && (attributes & FILE_ATTRIBUTE_DEVICE) == 0;
    // Joins the two 32-bit halves: high 1 and low 0 give 4294967296.
    info.size = static_cast<std::uint64_t>(size_high) << 32 | size_low;
    info.mtime_ns = unix_nanoseconds(written);
    return info;
}

// The system's text in the log's form: lower-case first letter, no line end.
std::string error_text(DWORD code) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<char*>(&text),
        0, nullptr);
    // Without a system text the code itself is reported, as 'error 5'.
    std::string out = n ? std::string(text, n) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    // System messages end in a period and a line break; these are trimmed so the text reads well
    // after 'open PATH: '.
    while (!out.empty() &&
           (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    // Same rule as on POSIX: the first letter is lowered only when the second is not upper case as
    // well.
    if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z' &&
        (out.size() < 2 || out[1] < 'A' || out[1] > 'Z'))
        out[0] = static_cast<char>(out[0] - 'A' + 'a');
    return out;
}

std::string failure(const char* operation, const std::string& path, const std::string& why) {
    return std::string(operation) + " " + path + ": " + why;
}

// Closes the handle on every return from read_file, and INVALID_HANDLE_VALUE marks a failed open.
struct Handle {
    HANDLE h;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

}  // namespace

std::optional<FileInfo> stat_path(const std::string& path) {
    // A NUL would end the name early, and a name that is no UTF-8 names nothing.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    const std::wstring name = wide(path);
    if (name.empty()) return std::nullopt;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    return info_of(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow,
                   data.ftLastWriteTime);
}

std::optional<std::string> read_file(const std::string& path, std::string& content,
                                     FileInfo& info) {
    if (path.find('\0') != std::string::npos) return failure("open", path, "invalid argument");
    const std::wstring name = wide(path);
    if (name.empty()) return failure("open", path, "invalid argument");
    // Shared for reading and writing: an editor that holds the file open must not make
    // it unreadable for the server.
    Handle file{CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                            nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) return failure("open", path, error_text(GetLastError()));
    // A console, pipe or device would hang or flood the reader: only disk files are read.
    if (GetFileType(file.h) != FILE_TYPE_DISK) return failure("read", path, "not a regular file");
    BY_HANDLE_FILE_INFORMATION by_handle;
    if (!GetFileInformationByHandle(file.h, &by_handle))
        return failure("stat", path, error_text(GetLastError()));
    // A directory is reported with the same text as on POSIX.
    if (by_handle.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return failure("read", path, "is a directory");
    info = info_of(by_handle.dwFileAttributes, by_handle.nFileSizeHigh, by_handle.nFileSizeLow,
                   by_handle.ftLastWriteTime);
    content.clear();
    // As on POSIX, the size only reserves space; reading stops when ReadFile returns 0 bytes.
    content.reserve(static_cast<std::size_t>(info.size));
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.h, buffer, sizeof buffer, &n, nullptr))
            return failure("read", path, error_text(GetLastError()));
        if (n == 0) break;
        content.append(buffer, n);
    }
    return std::nullopt;
}

ListError list_directory(const std::string& path, std::vector<DirectoryEntry>& entries) {
    entries.clear();
    if (path.find('\0') != std::string::npos) return ListError::failed;
    std::wstring pattern = wide(path);
    if (pattern.empty()) return ListError::failed;
    // FindFirstFileW takes a pattern, so a backslash and star are appended to match every entry
    // inside the directory.
    pattern += L"\\*";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_ACCESS_DENIED ? ListError::forbidden : ListError::failed;
    // FindClose runs on every return once the search handle exists.
    std::unique_ptr<void, decltype(&FindClose)> closer(search, FindClose);
    do {
        const std::string name = narrow(found.cFileName);
        // An empty name means the conversion to UTF-8 failed, and such an entry is skipped along
        // with '.' and '..'.
        if (name.empty() || name == "." || name == "..") continue;
        // A junction or link to a directory is not a directory here, as on Linux.
        const bool is_directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                                  (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        entries.push_back({name, is_directory});
    } while (FindNextFileW(search, &found));
    // FindNextFileW also fails at the normal end; only ERROR_NO_MORE_FILES counts as a complete
    // listing.
    return GetLastError() == ERROR_NO_MORE_FILES ? ListError::none : ListError::failed;
}

}  // namespace rookery::static_files
