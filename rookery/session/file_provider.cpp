/*
 * Keeps each session as a JSON object of string values in its own file, named by the session id,
 * inside one directory. start() reads a live file under that id's lock and refreshes its
 * modification time, or else creates a new file holding {}. release() rereads the file, replays
 * the request's changes on it, and writes the result to a temporary file that is renamed over the
 * old one. Expiry is judged only by the file's modification time against the injected clock, both
 * when a session is read and when sweep() walks the directory. Reads, saves and sweeps of one id's
 * files, temporary ones included, hold the same mutex from a fixed table of 64.
 */
#include "rookery/session/file_provider.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>

#include "rookery/session/random.hpp"
#include "rookery/session/snapshot_store.hpp"

namespace rookery::session {
namespace {

using TimePoint = std::chrono::system_clock::time_point;

std::string os_error(std::string_view what, const std::string& path, int err) {
    return "session: " + std::string(what) + " " + path + ": " + std::strerror(err);
}

// Splits the time since the epoch into whole seconds and leftover nanoseconds: 1.5 s after the
// epoch gives tv_sec 1 and tv_nsec 500000000.
timespec to_timespec(TimePoint t) {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return ts;
}

// The inverse of to_timespec for the file's modification time, cast to the clock's own duration so
// it can be subtracted from now.
TimePoint modified(const struct stat& st) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// Each missing directory on the way is made 0700: sessions are secrets of the server.
void make_directories(const std::filesystem::path& dir) {
    // Rebuilt part by part: for /srv/s it tries /, then /srv, then /srv/s. EEXIST lets parts that
    // already exist pass with their mode unchanged.
    std::filesystem::path built;
    for (const auto& part : dir) {
        built /= part;
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST)
            throw SessionError(os_error("cannot create the directory", built.string(), errno));
    }
    // EEXIST also comes from a plain file of that name, so the final path is checked to be a
    // directory.
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw SessionError("session: " + dir.string() + " is not a directory");
}

// Writes all of text to fd; returns errno or 0.
int write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        // A write may take only part of the text; the rest goes on the next pass, and an
        // interrupted call is simply repeated.
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

std::string encode(const Values& values) {
    // Starts from an empty object, so a session with no values encodes as {}, the same text
    // create() writes.
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [k, v] : values) j[k] = v;
    return j.dump();
}

// The values in a session file; nothing when it is not a JSON object of texts.
std::optional<Values> decode(std::string_view text) {
    // Parsing without exceptions turns malformed text into a discarded value, which fails the
    // object test below.
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    Values values;
    for (const auto& [k, v] : j.items()) {
        // One non-string member rejects the whole file rather than dropping only that key.
        if (!v.is_string()) return std::nullopt;
        values.emplace(k, v.get<std::string>());
    }
    return values;
}

class FileProvider : public Provider {
  public:
    explicit FileProvider(const ProviderOptions& options)
        : dir_(options.config), lifetime_(options.max_lifetime), now_(options.now) {
        // The check runs and the directory is made at construction, so a bad configuration fails
        // when the manager is built rather than at the first request.
        if (dir_.empty())
            throw SessionError(
                "session: the file provider needs its directory in SessionProviderConfig");
        make_directories(dir_);
    }

    std::unique_ptr<Store> start(std::string_view presented) override {
        const TimePoint now = now_();
        // Only a well-formed id ever reaches a path, so presented text cannot name another file or
        // leave the directory.
        if (is_id(presented)) {
            const std::string id(presented);
            // Held across the read and the touch, so a concurrent save's rename or a sweep's
            // unlink of this id cannot fall between them.
            std::lock_guard lock(lock_for(id));
            if (auto values = read_live(id, now)) {
                // Refreshing the modification time records the use; expiry is measured from it.
                touch(path_of(id), now);
                return std::make_unique<SnapshotStore>(id, false, std::move(*values));
            }
        }
        // Reached for a malformed, unknown or expired id; the client's text is never reused as the
        // new id.
        std::string id = new_id();
        // create() opens with O_EXCL, so a name already on disk makes it throw instead of sharing
        // that file.
        create(id, now);
        return std::make_unique<SnapshotStore>(std::move(id), true, Values{});
    }

    void release(Store& store) override {
        // Valid only for stores made by this provider's start(), which makes SnapshotStores on
        // every path.
        auto& s = static_cast<SnapshotStore&>(store);
        // start() set the time of use already; an unchanged session costs no write.
        if (s.changes().empty()) return;
        const TimePoint now = now_();
        std::lock_guard lock(lock_for(s.id()));
        // Replayed on what other requests saved since this one started.
        Values values = read_any(s.id()).value_or(Values{});
        apply(s.changes(), values);
        // The write also sets the modification time to now, which renews the session's lifetime.
        replace(s.id(), encode(values), now);
    }

    void sweep() override {
        const TimePoint now = now_();
        DIR* d = ::opendir(dir_.c_str());
        if (d == nullptr) return;  // the next sweep tries again
        while (dirent* e = ::readdir(d)) {
            std::string_view name = e->d_name;
            // Names other than ids and replace()'s temporary files, including . and .., are left
            // alone.
            if (!is_id(name) && !is_temp_name(name)) continue;
            const std::string path = (dir_ / std::string(name)).string();
            // A temporary file is locked by the id inside it, so a sweep cannot remove it while
            // replace() of that session is writing it.
            std::lock_guard lock(lock_for(is_id(name) ? name : name.substr(1, 32)));
            struct stat st {};
            // lstat judges a symbolic link itself rather than its target. A temporary file left
            // behind by an interrupted save is removed once it is as old as the lifetime.
            if (::lstat(path.c_str(), &st) == 0 && now - modified(st) >= lifetime_)
                ::unlink(path.c_str());
        }
        ::closedir(d);
    }

  private:
    // Temporary files of replace(): "." + id + "." + 6 characters of mkstemp.
    static bool is_temp_name(std::string_view name) {
        // 40 characters: a dot, the 32-digit id, a dot and mkstemp's 6 characters, as in "." + id
        // + ".a1B2c3".
        return name.size() == 1 + 32 + 1 + 6 && name[0] == '.' && is_id(name.substr(1, 32)) &&
               name[33] == '.';
    }

    std::string path_of(std::string_view id) const { return (dir_ / std::string(id)).string(); }

    // One lock per slice of the id space: saves of one session follow each other, other
    // sessions go on.
    std::mutex& lock_for(std::string_view id) {
        // 64 mutexes in all. Two ids may share one mutex and then merely wait for each other; each
        // method holds only one at a time.
        return locks_[std::hash<std::string_view>{}(id) % locks_.size()];
    }

    std::optional<Values> read_any(const std::string& id) const {
        const std::string path = path_of(id);
        // O_NOFOLLOW makes open fail on a symbolic link, and a file that cannot be opened gives no
        // values.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return std::nullopt;
        std::string text;
        char buf[8192];
        // Reads until end of file. A read error also ends the loop, and the text read so far goes
        // to decode().
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return decode(text);
    }

    // The session's values when its file exists, is a session and has not expired; an
    // expired file is removed.
    std::optional<Values> read_live(const std::string& id, TimePoint now) const {
        const std::string path = path_of(id);
        struct stat st {};
        // Anything but a regular file under that name, such as a directory or a link, is treated
        // as no session.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        // The limit is inclusive: with a lifetime of 1800 s, a file last modified exactly 1800 s
        // ago has already expired.
        if (now - modified(st) >= lifetime_) {
            ::unlink(path.c_str());
            return std::nullopt;
        }
        return read_any(id);
    }

    static void touch(const std::string& path, TimePoint now) {
        const timespec times[2] = {to_timespec(now), to_timespec(now)};
        // A file swept meanwhile is written again by the next save; nothing to mend here.
        (void)::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }

    void create(const std::string& id, TimePoint now) const {
        const std::string path = path_of(id);
        // Mode 0600 with O_EXCL gives a new file readable only by the server's user, and never
        // opens an existing one.
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) throw SessionError(os_error("cannot create the session file", path, errno));
        // {} is the encoded form of no values, so read_any() decodes the new file to an empty
        // session.
        const int err = write_all(fd, "{}");
        // The time comes from the injected clock rather than the file system, so expiry compares
        // times taken from one clock.
        const timespec times[2] = {to_timespec(now), to_timespec(now)};
        ::futimens(fd, times);
        ::close(fd);
        // A file that could not be written is removed, so no half-written session remains.
        if (err != 0) {
            ::unlink(path.c_str());
            throw SessionError(os_error("cannot write the session file", path, err));
        }
    }

    void replace(const std::string& id, std::string_view text, TimePoint now) const {
        const std::string path = path_of(id);
        // The temporary file sits in the same directory, so rename() stays within one file system
        // and swaps the file in one step.
        std::string temp = (dir_ / ("." + id + ".XXXXXX")).string();
        // mkstemp makes the file 0600.
        const int fd = ::mkstemp(temp.data());
        if (fd < 0) throw SessionError(os_error("cannot write the session file", path, errno));
        // err keeps the first failure. Each later step runs only while no error is recorded,
        // except close, which always runs.
        int err = write_all(fd, text);
        const timespec times[2] = {to_timespec(now), to_timespec(now)};
        // The time is set before the rename, so the session never appears with an old modification
        // time.
        if (err == 0 && ::futimens(fd, times) != 0) err = errno;
        if (::close(fd) != 0 && err == 0) err = errno;
        if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
        if (err != 0) {
            ::unlink(temp.c_str());
            throw SessionError(os_error("cannot write the session file", path, err));
        }
    }

    std::filesystem::path dir_;
    // Age of the modification time at which a session file counts as expired, used in start(),
    // read_live() and sweep().
    std::chrono::seconds lifetime_;
    Clock now_;
    std::array<std::mutex, 64> locks_;
};

}  // namespace

std::unique_ptr<Provider> make_file_provider(const ProviderOptions& options) {
    return std::make_unique<FileProvider>(options);
}

}  // namespace rookery::session
