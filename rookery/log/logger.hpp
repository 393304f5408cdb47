#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rookery/log/access_log.hpp"
#include "rookery/log/level.hpp"
#include "rookery/log/message.hpp"
#include "rookery/log/output.hpp"
#include "rookery/log/request_colours.hpp"
#include "rookery/log/source_location.hpp"

namespace rookery::log {

// An output that the reset could not add, for the configuration step to report.
// The options are shown with their passwords masked (see mask_secrets()).
struct OutputFailure {
    std::string kind;
    std::string options;
    std::string error;
};

// The logger: an ordered list of outputs (no kind twice) that every line goes
// to. At creation it has no outputs, the file-and-line marker off and the
// set-up flag false; while the flag stays false, each line first attaches a
// console output with default options if none is there, so a process without
// a configuration file writes to standard output.
//
// Thread-safety: lines may be written from any thread at once; each output
// serializes its own writes. add_output() and reset() change the list and run
// during start-up only, before other threads write lines.
class Logger {
  public:
    Logger() = default;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Writes "<tag> [<file>:<line>]  <message>" (marker when switched on) at
    // a level; dropped when the level is above the threshold.
    void write_tagged(Level level, SourceLocation where, std::string_view message);
    // Writes an untagged line (level 0): the text as it stands.
    void write_untagged(std::string_view text, SourceLocation where);

    // Adds an output of a kind with an options text, setting the set-up flag
    // (the first call also empties the list). Returns the error text:
    //   logs: duplicate adaptername "<kind>" (you have set this logger before)
    //   logs: unknown adaptername "<kind>" (forgotten Register?)
    // or the output's own options error, which is also written to standard
    // error after the prefix "rookery::log::Logger::add_output: ".
    std::optional<std::string> add_output(std::string_view kind, std::string_view options = "{}");

    // Flushes, closes and drops every output; then adds one output per entry
    // (kind to options text) and switches the marker to file_line_num.
    // Returns the entries that could not be added, with their errors.
    // report, when given, is called for each failure as soon as it happens, so
    // that its line follows the output's own line on standard error.
    std::vector<OutputFailure> reset(
        const std::map<std::string, std::string>& outputs, bool file_line_num,
        const std::function<void(const OutputFailure&)>& report = nullptr);

    int threshold() const { return threshold_; }
    bool file_line_marker() const { return marker_.load(std::memory_order_relaxed); }
    bool is_set_up() const { return set_up_.load(std::memory_order_relaxed); }
    // The kinds of the current outputs, in list order.
    std::vector<std::string> output_kinds() const;

  private:
    struct Entry {
        std::string kind;
        std::unique_ptr<Output> output;
    };

    std::optional<std::string> add_locked(std::string_view kind, std::string_view options);
    void clear_locked();
    void attach_console_if_needed();
    void write_line(Level level, bool tagged, SourceLocation where, std::string_view message);

    int threshold_ = 7;
    std::atomic<bool> set_up_{false};
    std::atomic<bool> marker_{false};
    std::atomic<bool> has_console_{false};
    mutable std::mutex lock_;  // guards the adding of outputs
    // A fixed array, so that writers can walk it while an output is appended:
    // an entry is complete before count_ says it exists. No kind occurs twice,
    // so the seven kinds fit.
    std::array<Entry, 16> outputs_;
    std::atomic<std::size_t> count_{0};
};

// The logging module's start-up: creates the process-wide logger and registers
// the output kinds "conn", "console", "file", "jianliao", "multifile", "slack"
// and "smtp", in that order. Only "console" comes with a factory here; the other
// six are rookery/log/outputs', whose register_output_kinds() gives them theirs
// (until then adding one fails as an unknown kind). Runs once; later calls
// return at once.
void start_logging();

// The process-wide logger. Call start_logging() first; a call before it starts
// logging itself, so that no line is lost.
Logger& logger();

// Rebuilds the process-wide logger's outputs from config::settings().Log
// (Outputs and FileLineNum). Start-up only; the configuration step calls it
// after the file has been read and reports the failures.
std::vector<OutputFailure> reset(
    const std::function<void(const OutputFailure&)>& report = nullptr);

// Adds an output to the process-wide logger (see Logger::add_output).
std::optional<std::string> add_output(std::string_view kind, std::string_view options = "{}");

// Level operations: format the message (see format_message()) and write it
// with its tag. Arguments may be texts, integers, floating point, bool and
// exceptions (printed as what()).
template <class... A>
void critical(Format f, const A&... args);
template <class... A>
void error(Format f, const A&... args);
template <class... A>
void warning(Format f, const A&... args);
template <class... A>
void info(Format f, const A&... args);
template <class... A>
void debug(Format f, const A&... args);
// Level 7, tag "[D]", like debug(): template lookup and execution failures.
template <class... A>
void trace(Format f, const A&... args);

// Writes the line "unable to WriteMsg to adapter:<kind>,error:<error>" to
// standard error: an output that failed to write a line. Any thread; outputs
// that send from a thread of their own report through it too.
void report_write_failure(std::string_view kind, std::string_view error);

// The HTTP server's error sink: writes "[HTTP] <message>" as an untagged line,
// without formatting; one trailing line feed is dropped and a message of
// several lines stays one log line. Any thread.
void http_error(std::string_view message);

// ---------------------------------------------------------------------------

namespace detail {

void log_formatted(Level level, const Format& f, std::span<const value::Value> args);

template <class... A>
void log_with(Level level, const Format& f, const A&... args) {
    const std::array<value::Value, sizeof...(A)> values{to_value(args)...};
    log_formatted(level, f, values);
}

}  // namespace detail

template <class... A>
void critical(Format f, const A&... args) {
    detail::log_with(Level::critical, f, args...);
}
template <class... A>
void error(Format f, const A&... args) {
    detail::log_with(Level::error, f, args...);
}
template <class... A>
void warning(Format f, const A&... args) {
    detail::log_with(Level::warning, f, args...);
}
template <class... A>
void info(Format f, const A&... args) {
    detail::log_with(Level::info, f, args...);
}
template <class... A>
void debug(Format f, const A&... args) {
    detail::log_with(Level::debug, f, args...);
}
template <class... A>
void trace(Format f, const A&... args) {
    detail::log_with(Level::debug, f, args...);
}

}  // namespace rookery::log
