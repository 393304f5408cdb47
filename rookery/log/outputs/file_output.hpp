#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "rookery/log/output.hpp"
#include "rookery/log/outputs/clock.hpp"
#include "rookery/log/outputs/option_reader.hpp"
#include "rookery/log/outputs/rotated_names.hpp"

namespace rookery::log::outputs {

// The options of a "file" output, with their defaults. A limit below 1 is no limit.
struct FileOptions {
    std::string filename;
    std::int64_t maxlines = 10000000;
    std::int64_t maxsize = 268435456;
    bool daily = true;
    std::int64_t maxdays = 7;
    bool hourly = false;
    std::int64_t maxhours = 168;
    bool rotate = true;
    std::int64_t maxfiles = 999;
    unsigned perm = 0660;
    unsigned rotateperm = 0440;
    std::int64_t level = 7;
};

// Reads the "file" options from a reader (the multifile output reads the same
// ones). Returns the first fault, "jsonconfig must have filename" among them.
std::optional<std::string> read_file_options(OptionReader& reader, FileOptions& options);

// The "file" output: appends each line (time header, body, LF; no colour) to a
// file and rotates it by line count, size, day or hour. The file is opened, and
// created with its directory, when the options are applied; with "daily" or
// "hourly" a task then waits for the next local midnight or full hour and
// rotates the file there even when no line comes.
//
// A failed rotation writes "FileLogWriter(<name>): <reason>" to standard error
// and the line still goes to the current file; it is tried again on the first
// line a second later, so a directory full of rotated files does not cost each
// line a search. A file name that names no regular file (a device, a pipe) is
// written but never rotated.
//
// A request thread only copies its line into a buffer under the output's lock;
// the output's own thread hands the buffer to the kernel in one write(2) within
// a millisecond (at once when 64 KiB have gathered), so the disk never holds a
// request and the lines of many requests share one write. Whole lines only
// enter the buffer, so lines never interleave; a rotation first writes what the
// buffer holds, so it never cuts or misplaces one. flush() and close() write
// the buffer, and so does the process's normal exit; a process killed by a
// signal loses at most the last millisecond of lines. A failed write is reported
// by the output's thread as "unable to WriteMsg to adapter:<kind>,error:<reason>".
//
// Thread-safety: write() from any thread; apply_options() and close() during
// start-up (or before destruction) only.
class FileOutput : public Output {
  public:
    // kind: the name failed writes are reported under ("file", or "multifile"
    // for the files of that kind).
    explicit FileOutput(const Clock& clock = system_time(), std::string kind = "file")
        : clock_(clock), kind_(std::move(kind)) {}
    ~FileOutput() override;
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    std::optional<std::string> apply_options(std::string_view options) override;
    std::optional<std::string> write(std::chrono::system_clock::time_point moment,
                                     std::string_view body, Level level) override;
    // Hands every line taken so far to the kernel.
    void flush() override;
    void close() override;

    // Opens the file with options already read.
    std::optional<std::string> open(const FileOptions& options);
    // Appends a line whatever its level.
    std::optional<std::string> append(std::chrono::system_clock::time_point moment,
                                      std::string_view body);

    std::int64_t level() const { return options_.level; }
    // What the output counts for the current file.
    std::int64_t lines() const;
    std::int64_t bytes() const;

  private:
    std::optional<std::string> open_current_locked(std::chrono::system_clock::time_point now);
    bool rotation_due_locked(std::chrono::system_clock::time_point moment) const;
    void rotate_locked(std::chrono::system_clock::time_point now);
    std::optional<std::string> try_rotate_locked(std::chrono::system_clock::time_point now);
    void delete_old_locked(std::chrono::system_clock::time_point now) const;
    std::optional<std::string> write_pending_locked(std::unique_lock<std::mutex>& guard);
    std::optional<std::string> drain_locked(std::unique_lock<std::mutex>& guard);
    void run_background_task();
    static void register_for_exit(FileOutput* output);
    static void unregister_for_exit(FileOutput* output);

    const Clock& clock_;
    std::string kind_;
    FileOptions options_;
    std::optional<RotatedNames> names_;
    mutable std::mutex lock_;  // the file, its counts, the buffer and the background task's wake-up
    int fd_ = -1;
    bool regular_ = true;  // a device or pipe is written, never rotated
    // Lines taken and not yet handed to the kernel; batch_ is the one in write(2).
    // The file is rotated or closed only when no write runs and nothing waits.
    std::string pending_;
    std::string batch_;
    std::int64_t pending_lines_ = 0;
    bool writing_ = false;
    std::condition_variable idle_;
    std::int64_t lines_ = 0;
    std::int64_t bytes_ = 0;
    std::chrono::system_clock::time_point opened_{};
    std::chrono::system_clock::time_point next_period_{};  // next midnight or full hour
    std::chrono::system_clock::time_point retry_after_{};  // after a failed rotation
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread background_;  // writes the lines and rotates at the period's end
};

}  // namespace rookery::log::outputs
