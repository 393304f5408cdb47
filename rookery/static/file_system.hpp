#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rookery::static_files {

// The few file-system calls the static files need, kept behind one seam so that
// another platform replaces this file alone. Paths are used as given: a relative
// path is taken relative to the process's working directory. Safe from any thread.

// What a file-system entry is, links followed.
struct FileInfo {
    bool is_directory = false;
    bool is_regular = false;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;  // modification time, nanoseconds since the Unix epoch
};

// Looks path up, following symbolic links. Nothing when no entry can be looked up
// there (missing, no access, a name the platform refuses such as one holding NUL).
std::optional<FileInfo> stat_path(const std::string& path);

// Reads the regular file at path whole into content and returns nothing, or returns
// the failure in the platform's words ("open static/a.css: permission denied").
// info receives the opened file's own size and modification time. A path that is not
// a regular file (a FIFO, a device) fails without being read, so that it cannot hang
// or flood the reader.
std::optional<std::string> read_file(const std::string& path, std::string& content, FileInfo& info);

// One entry of a directory; is_directory describes the entry itself (a link to a
// directory is not a directory here).
struct DirectoryEntry {
    std::string name;
    bool is_directory = false;
};

// How listing a directory failed.
enum class ListError {
    none,
    forbidden,  // the platform denies reading it
    failed,     // any other failure
};

// Lists the directory at path (without "." and ".."), in the order the platform gives.
ListError list_directory(const std::string& path, std::vector<DirectoryEntry>& entries);

}  // namespace rookery::static_files
