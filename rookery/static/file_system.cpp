/*
 * Implements the static files' file-system calls with POSIX: stat_path and read_file turn a struct
 * stat into FileInfo through info_of, and list_directory reports through ListError. Every entry
 * point first refuses a path holding NUL. read_file stats the opened descriptor rather than the
 * path, so the size and time it returns describe the very file it read. Failures are texts built
 * by failure from the operation, the path and the platform message with its first letter lowered.
 */
#include "rookery/static/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rookery::static_files {

namespace {

FileInfo info_of(const struct stat& st) {
    FileInfo info;
    info.is_directory = S_ISDIR(st.st_mode);
    info.is_regular = S_ISREG(st.st_mode);
    info.size = static_cast<std::uint64_t>(st.st_size);
    // Seconds and nanoseconds fold into one signed count: 1 s and 500 ns give 1000000500.
    info.mtime_ns =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return info;
}

// The platform's error text as the log shows it: "permission denied".
std::string error_text(int err) {
    std::string text = std::strerror(err);
    // The first letter is lowered only when the second is not upper case too, so 'Permission
    // denied' becomes 'permission denied' while an all-capitals leading word stays as it is.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
        (text.size() < 2 || text[1] < 'A' || text[1] > 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

std::string failure(const char* operation, const std::string& path, const std::string& why) {
    return std::string(operation) + " " + path + ": " + why;
}

// Closes the descriptor on every way out of read_file.
struct Descriptor {
    // Holds -1 after a failed open, and then nothing is closed.
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::optional<FileInfo> stat_path(const std::string& path) {
    // The C interface ends a name at NUL; such a name must not reach a shorter path.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return info_of(st);
}

std::optional<std::string> read_file(const std::string& path, std::string& content,
                                     FileInfo& info) {
    if (path.find('\0') != std::string::npos) return failure("open", path, "invalid argument");
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return failure("open", path, error_text(errno));
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return failure("stat", path, error_text(errno));
    // The type is checked on the descriptor itself, so a FIFO or device opened without blocking is
    // refused before any read.
    if (!S_ISREG(st.st_mode))
        return failure("read", path, S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file");
    info = info_of(st);
    content.clear();
    // The stat size only reserves space; the loop reads until end of file, so a file that changes
    // size meanwhile is read as it then is.
    content.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const auto n = ::read(file.fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            // A read interrupted by a signal is retried, not reported.
            if (errno == EINTR) continue;
            return failure("read", path, error_text(errno));
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

ListError list_directory(const std::string& path, std::vector<DirectoryEntry>& entries) {
    entries.clear();
    if (path.find('\0') != std::string::npos) return ListError::failed;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr)
        return errno == EACCES || errno == EPERM ? ListError::forbidden : ListError::failed;
    // The directory's descriptor lets fstatat resolve entry names against it without building full
    // paths.
    const int dir_fd = ::dirfd(dir);
    for (;;) {
        // readdir returns null both at the end and on error, and clearing errno first tells the
        // two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            const bool failed = errno != 0;
            ::closedir(dir);
            return failed ? ListError::failed : ListError::none;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool is_directory = entry->d_type == DT_DIR;
        // Some file systems leave d_type unknown; the entry is then statted without following
        // links, so a link to a directory still counts as no directory.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            is_directory = ::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                           S_ISDIR(st.st_mode);
        }
        entries.push_back({std::string(name), is_directory});
    }
}

}  // namespace rookery::static_files
