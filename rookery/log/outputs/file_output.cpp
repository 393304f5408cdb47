/*
 * Appends log lines to a file through a buffer that a background thread hands to the kernel, and
 * rotates the file by line count, size, or local day or hour. append builds the line, checks
 * whether a rotation is due and adds the line to pending_ under lock_. run_background_task waits a
 * moment to gather more lines, then write_pending_locked swaps the buffer out and writes it
 * without the lock, while writing_ and idle_ keep one write at a time. A rotation renames the file
 * to the first free numbered name, reopens the base name and deletes rotated files older than the
 * limit. open must run before lines are appended, close stops the thread and then writes what
 * remains, and a process-wide set flushes every open output at exit.
 */
#include "rookery/log/outputs/file_output.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "rookery/fmt/printf.hpp"
#include "rookery/log/logger.hpp"
#include "rookery/log/time_header.hpp"
#include "rookery/platform/file_flags.hpp"
#include "rookery/platform/local_time.hpp"
#include "rookery/platform/process_end.hpp"

namespace rookery::log::outputs {
namespace {

using Moment = std::chrono::system_clock::time_point;

// How long the background task waits for more lines before it writes, and how
// much it gathers at most before it writes at once.
constexpr auto gather_time = std::chrono::milliseconds(1);
constexpr std::size_t gather_limit = 64 * 1024;

std::string reason(int error) { return std::strerror(error); }

std::tm local_time(Moment moment) {
    const std::time_t t = std::chrono::system_clock::to_time_t(moment);
    return platform::local_time(t).tm;
}

// The next local midnight or full hour after a moment; mktime settles days
// that are longer or shorter because of a change of the clock.
Moment next_period(Moment moment, bool hourly) {
    std::tm local = local_time(moment);
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    // Adding an hour or a day may push the fields out of range, such as hour 24 at 23:40; mktime
    // carries that into the next day, and a tm_isdst of -1 lets it choose the offset in force
    // then.
    if (hourly) {
        local.tm_hour += 1;
    } else {
        local.tm_hour = 0;
        local.tm_mday += 1;
    }
    const std::time_t next = std::mktime(&local);
    return std::chrono::system_clock::from_time_t(next);
}

void report_rotation_failure(const std::string& filename, const std::string& error) {
    const std::string line = "FileLogWriter(" + fmt::quote(filename) + "): " + error + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// Uses symlink_status, so a dangling link counts as a taken name; any failure to read the status,
// other than a missing path, also counts as existing.
bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

// Counts the line feeds of a file that is already there, so that "maxlines"
// holds across restarts.
std::optional<std::int64_t> count_lines(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | platform::open_flags);
    if (fd < 0) return std::nullopt;
    std::int64_t lines = 0;
    char buffer[65536];
    for (;;) {
        // EINTR reads again; end of file or any other read error ends the count with what was read
        // so far.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) lines += buffer[i] == '\n';
    }
    ::close(fd);
    return lines;
}

}  // namespace

std::optional<std::string> read_file_options(OptionReader& reader, FileOptions& options) {
    std::string perm, rotateperm;
    reader.text("filename", options.filename);
    reader.integer("maxlines", options.maxlines);
    reader.integer("maxsize", options.maxsize);
    reader.boolean("daily", options.daily);
    reader.integer("maxdays", options.maxdays);
    reader.boolean("hourly", options.hourly);
    reader.integer("maxhours", options.maxhours);
    reader.boolean("rotate", options.rotate);
    reader.integer("maxfiles", options.maxfiles);
    reader.text("perm", perm);
    reader.text("rotateperm", rotateperm);
    reader.integer("level", options.level);
    // Every option is read before the reader's error is checked, and that error reports the first
    // fault.
    if (reader.error()) return reader.error();
    if (options.filename.empty()) return "jsonconfig must have filename";
    for (auto [name, text, target] : {std::tuple{"perm", &perm, &options.perm},
                                      std::tuple{"rotateperm", &rotateperm, &options.rotateperm}}) {
        // An empty perm or rotateperm leaves the default mode in place.
        if (text->empty()) continue;
        const auto mode = parse_octal_mode(*text);
        if (!mode) return "option \"" + std::string(name) + "\" is not an octal file mode";
        *target = *mode;
    }
    // Rotated names carry three digits.
    if (options.maxfiles < 1 || options.maxfiles > 999)
        return "option \"maxfiles\" is not between 1 and 999";
    return std::nullopt;
}

FileOutput::~FileOutput() { close(); }

std::optional<std::string> FileOutput::apply_options(std::string_view text) {
    OptionReader reader(text);
    FileOptions options;
    if (auto error = read_file_options(reader, options)) return error;
    return open(options);
}

std::optional<std::string> FileOutput::open(const FileOptions& options) {
    std::unique_lock guard(lock_);
    options_ = options;
    names_.emplace(options_.filename);
    // On failure no thread is started and the output is not registered, so close finds nothing to
    // join.
    if (auto error = open_current_locked(clock_.now())) return error;
    background_ = std::thread([this] { run_background_task(); });
    // lock_ is released before register_for_exit takes live_lock, because flush_live_outputs holds
    // live_lock while it takes each output's lock_; taking the two in the other order here could
    // deadlock.
    guard.unlock();
    register_for_exit(this);
    return std::nullopt;
}

std::optional<std::string> FileOutput::open_current_locked(Moment now) {
    const std::string& path = options_.filename;
    std::error_code ec;
    std::filesystem::create_directories(names_->directory(), ec);
    if (ec) return "mkdir " + names_->directory() + ": " + ec.message();
    // Checked before the open, since O_CREAT makes the path exist either way.
    const bool created = !exists(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | platform::open_flags, options_.perm);
    if (fd < 0) return "open " + path + ": " + reason(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return "get stat err: " + reason(error);
    }
    // The process's umask must not narrow the mode the options ask for; a file
    // that was there keeps the mode its owner gave it.
    if (created) platform::set_file_mode(fd, options_.perm);
    std::int64_t lines = 0;
    // Lines are counted only when maxlines is a limit and the file has content; an empty file
    // starts at 0.
    if (info.st_size > 0 && options_.maxlines > 0) {
        const auto counted = count_lines(path);
        if (!counted) {
            const int error = errno;
            ::close(fd);
            return "count lines of " + path + ": " + reason(error);
        }
        lines = *counted;
    }
    // Only a regular file is renamed: rotating a device or a pipe such as
    // /dev/stdout would move the node itself.
    regular_ = S_ISREG(info.st_mode);
    // The old descriptor is closed only after the new one has opened, so every earlier return
    // leaves the current file in use.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    lines_ = lines;
    bytes_ = info.st_size;
    opened_ = now;
    // Without daily or hourly the period never ends; when both are set, hourly wins.
    next_period_ = options_.hourly  ? next_period(now, true)
                   : options_.daily ? next_period(now, false)
                                    : Moment::max();
    return std::nullopt;
}

void FileOutput::flush() {
    std::unique_lock guard(lock_);
    if (auto error = drain_locked(guard)) report_write_failure(kind_, *error);
}

void FileOutput::close() {
    // Unregistering first keeps the exit handler from flushing an output that is being closed.
    unregister_for_exit(this);
    {
        std::lock_guard guard(lock_);
        // Set under lock_ so that the background task's wait predicates cannot miss it.
        stopping_ = true;
    }
    wake_.notify_all();
    if (background_.joinable()) background_.join();
    std::unique_lock guard(lock_);
    // The thread has stopped, so the lines it left in the buffer are written here; after that,
    // append reports the file as closed.
    if (auto error = drain_locked(guard)) report_write_failure(kind_, *error);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::int64_t FileOutput::lines() const {
    std::lock_guard guard(lock_);
    return lines_;
}

std::int64_t FileOutput::bytes() const {
    std::lock_guard guard(lock_);
    return bytes_;
}

std::optional<std::string> FileOutput::write(Moment moment, std::string_view body, Level level) {
    // A line whose level number is above the option is dropped without an error: with level 3, a
    // level-4 line is skipped.
    if (static_cast<std::int64_t>(level) > options_.level) return std::nullopt;
    return append(moment, body);
}

std::optional<std::string> FileOutput::append(Moment moment, std::string_view body) {
    // Built outside lock_ in a per-thread string that keeps its capacity, so the lock covers only
    // the copy into pending_.
    thread_local std::string line;
    line.clear();
    const auto header = time_header(moment);
    line.append(header.data(), header.size());
    line.append(body);
    line += '\n';
    std::unique_lock guard(lock_);
    if (fd_ < 0) return "file " + fmt::quote(options_.filename) + " is closed";
    if (options_.rotate && rotation_due_locked(moment)) {
        // The lines taken so far belong to the file they were counted for.
        if (auto error = drain_locked(guard)) report_write_failure(kind_, *error);
        // Checked again because drain_locked lets go of the lock while it writes, and another
        // thread may have rotated in the meantime.
        if (fd_ >= 0 && rotation_due_locked(moment)) rotate_locked(moment);
    }
    const bool first = pending_.empty();
    pending_.append(line);
    pending_lines_ += 1;
    // Counts grow when a line is taken, not when it is written, so rotation checks include lines
    // still in the buffer; a failed write takes them back.
    lines_ += 1;
    bytes_ += static_cast<std::int64_t>(line.size());
    const bool full = pending_.size() >= gather_limit;
    guard.unlock();
    // The task sleeps until pending_ is non-empty, so only the first line of a batch needs to wake
    // it, or a full buffer that should end the gathering wait early.
    if (first || full) wake_.notify_one();
    return std::nullopt;
}

std::optional<std::string> FileOutput::write_pending_locked(std::unique_lock<std::mutex>& guard) {
    // Waits for any other caller's write, so flush and the background task never write at the same
    // time.
    idle_.wait(guard, [this] { return !writing_; });
    if (pending_.empty() || fd_ < 0) return std::nullopt;
    // Swapping keeps the capacity of both buffers; the old batch_ text, now in pending_, is
    // cleared.
    batch_.swap(pending_);
    pending_.clear();
    const std::int64_t batch_lines = std::exchange(pending_lines_, 0);
    const int fd = fd_;
    writing_ = true;
    // The lock is free during write(2), so request threads keep filling pending_.
    guard.unlock();
    std::size_t done = 0;
    int error = 0;
    while (done < batch_.size()) {
        const ssize_t n = ::write(fd, batch_.data() + done, batch_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    guard.lock();
    writing_ = false;
    idle_.notify_all();
    if (error == 0) return std::nullopt;
    // All of the batch's lines and its unwritten bytes are taken back: if 40 of 100 bytes were
    // written, bytes_ drops by 60.
    lines_ -= batch_lines;
    bytes_ -= static_cast<std::int64_t>(batch_.size() - done);
    return "write " + options_.filename + ": " + reason(error);
}

std::optional<std::string> FileOutput::drain_locked(std::unique_lock<std::mutex>& guard) {
    std::optional<std::string> failure;
    // Repeats until no write is running and nothing is waiting, so a line added during a write is
    // written too; the last failure is the one returned.
    while (writing_ || !pending_.empty())
        if (auto error = write_pending_locked(guard)) failure = std::move(error);
    return failure;
}

bool FileOutput::rotation_due_locked(Moment moment) const {
    // retry_after_ starts at the epoch, so only a failed rotation holds later checks back. With
    // maxlines 10, the eleventh line finds lines_ at 10 and rotates first.
    if (!regular_ || moment < retry_after_) return false;
    return (options_.maxlines > 0 && lines_ >= options_.maxlines) ||
           (options_.maxsize > 0 && bytes_ >= options_.maxsize) || moment >= next_period_;
}

void FileOutput::rotate_locked(Moment now) {
    if (auto error = try_rotate_locked(now)) {
        // A pause of one second keeps a rotation that keeps failing, for example because every
        // number is taken, from being retried on every line.
        retry_after_ = now + std::chrono::seconds(1);
        report_rotation_failure(options_.filename, *error);
        return;
    }
    retry_after_ = {};
    delete_old_locked(now);
}

std::optional<std::string> FileOutput::try_rotate_locked(Moment now) {
    // The period is the one the current file's lines belong to.
    const std::tm period = local_time(opened_);
    std::string target;
    // The first free number from 1 upward is taken; with maxfiles 3 and numbers 1 to 3 already
    // present, the rotation fails.
    for (int number = 1; number <= options_.maxfiles; ++number) {
        std::string candidate = names_->name(period, options_.hourly, number);
        if (!exists(candidate)) {
            target = std::move(candidate);
            break;
        }
    }
    if (target.empty()) {
        char highest[8];
        std::snprintf(highest, sizeof highest, "%03d", static_cast<int>(options_.maxfiles));
        return "no free rotated name up to number " + std::string(highest);
    }
    if (::rename(options_.filename.c_str(), target.c_str()) != 0)
        return "rename to " + target + ": " + reason(errno);
    (void)::chmod(target.c_str(), options_.rotateperm);
    // On failure the renamed file stays open and keeps taking lines.
    if (auto error = open_current_locked(now)) return "reopen after rotation: " + *error;
    return std::nullopt;
}

void FileOutput::delete_old_locked(Moment now) const {
    // Beyond a century the limit is none, which also keeps the arithmetic of
    // moments in range.
    constexpr std::int64_t century = 24 * 36525;
    // A day limit becomes hours, so maxdays 7 gives 168. century is 876600 hours, and any limit at
    // or past it, or below 1, deletes nothing.
    const std::int64_t hours = options_.hourly                   ? options_.maxhours
                               : options_.maxdays > century / 24 ? century
                                                                 : 24 * options_.maxdays;
    if (hours < 1 || hours >= century) return;
    const auto keep = std::chrono::hours(hours);
    DIR* dir = ::opendir(names_->directory().c_str());
    if (dir == nullptr) return;  // nothing can be deleted; the next rotation tries again
    const auto cutoff = std::chrono::system_clock::to_time_t(now - keep);
    while (const dirent* entry = ::readdir(dir)) {
        if (!names_->is_rotated(entry->d_name)) continue;
        const std::string path = names_->directory() + "/" + entry->d_name;
        std::error_code ec;
        // symlink_status leaves links out, so only regular rotated files are removed, judged by
        // their modification time.
        if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::regular)
            continue;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) continue;
        if (info.st_mtime < cutoff) (void)::unlink(path.c_str());
    }
    ::closedir(dir);
}

void FileOutput::run_background_task() {
    std::unique_lock guard(lock_);
    // The lock is held throughout except during waits and write(2); lines still pending when
    // stopping_ is set are left for close() to write.
    while (!stopping_) {
        if (!pending_.empty()) {
            // A moment more gathers the lines of other requests into the same write.
            wake_.wait_for(guard, gather_time,
                           [this] { return stopping_ || pending_.size() >= gather_limit; });
            if (auto error = write_pending_locked(guard)) report_write_failure(kind_, *error);
            continue;
        }
        const Moment now = clock_.now();
        // A period rotation happens here only with an empty buffer, after any write still running
        // is drained, so lines stay with the file they were counted for.
        if (options_.rotate && regular_ && now >= next_period_) {
            if (now >= retry_after_) {
                if (auto error = drain_locked(guard)) report_write_failure(kind_, *error);
                if (fd_ >= 0) rotate_locked(now);
            } else {
                // After a failed rotation the task waits out retry_after_ instead of retrying at
                // once.
                wake_.wait_for(guard, retry_after_ - now);
            }
            continue;
        }
        // Woken by the first line of a batch, by close(), or at the period's end.
        const auto until_period = options_.rotate && regular_
                                      ? next_period_ - now
                                      : std::chrono::system_clock::duration(std::chrono::hours(1));
        wake_.wait_for(guard, until_period, [this] { return stopping_ || !pending_.empty(); });
    }
}

namespace {

std::mutex live_lock;
std::set<FileOutput*>* live_outputs = nullptr;  // never destroyed: read at exit

void flush_live_outputs() {
    std::lock_guard guard(live_lock);
    // live_lock is held while flushing, so no output can unregister in the middle of the loop.
    for (FileOutput* output : *live_outputs) output->flush();
}

}  // namespace

void FileOutput::register_for_exit(FileOutput* output) {
    std::lock_guard guard(live_lock);
    if (live_outputs == nullptr) {
        // The set and both exit handlers are created once, with the first output.
        live_outputs = new std::set<FileOutput*>();
        // The run operation ends the process by end_process while servers still run;
        // a plain return from main goes through exit. Both must write what is held.
        std::atexit(flush_live_outputs);
        platform::at_process_end(flush_live_outputs);
    }
    live_outputs->insert(output);
}

void FileOutput::unregister_for_exit(FileOutput* output) {
    std::lock_guard guard(live_lock);
    if (live_outputs != nullptr) live_outputs->erase(output);
}

}  // namespace rookery::log::outputs
