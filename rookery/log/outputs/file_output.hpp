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
// written but never rotated. Every line is one write(2) under the output's lock, so lines
// never interleave and rotation never cuts one.
//
// Thread-safety: write() from any thread; apply_options() and close() during
// start-up (or before destruction) only.
class FileOutput : public Output {
  public:
    explicit FileOutput(const Clock& clock = system_time()) : clock_(clock) {}
    ~FileOutput() override;
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    std::optional<std::string> apply_options(std::string_view options) override;
    std::optional<std::string> write(std::chrono::system_clock::time_point moment,
                                     std::string_view body, Level level) override;
    void flush() override {}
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
    void run_rotation_task();

    const Clock& clock_;
    FileOptions options_;
    std::optional<RotatedNames> names_;
    mutable std::mutex lock_;  // the file, its counts, and the rotation task's wake-up
    int fd_ = -1;
    bool regular_ = true;  // a device or pipe is written, never rotated
    std::int64_t lines_ = 0;
    std::int64_t bytes_ = 0;
    std::chrono::system_clock::time_point opened_{};
    std::chrono::system_clock::time_point next_period_{};  // next midnight or full hour
    std::chrono::system_clock::time_point retry_after_{};  // after a failed rotation
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread rotation_task_;
};

}  // namespace rookery::log::outputs
