/*
 * Keeps the process-wide list of outputs and sends every log line to each of them. Lines enter
 * through write_tagged (the level operations, via log_formatted) or write_untagged (http_error).
 * write_line builds the body once and hands it, with one timestamp, to each output in list order.
 * The list is a fixed array published by count_: add_locked fills an entry before raising count_,
 * and clear_locked lowers count_ before emptying entries, both under lock_. Until add_output or
 * reset sets the set-up flag, each line first tries to attach a console output; logger() runs
 * start_logging before anything else.
 */
#include "rookery/log/logger.hpp"

#include <cstdio>

#include "rookery/config/settings.hpp"
#include "rookery/fmt/printf.hpp"
#include "rookery/log/console_output.hpp"
#include "rookery/log/output_kinds.hpp"
#include "rookery/log/secret_mask.hpp"

namespace rookery::log {
namespace {

// Writes the bytes as they are, with no formatting, so a '%' in the line prints unchanged.
void write_stderr(const std::string& line) { std::fwrite(line.data(), 1, line.size(), stderr); }

std::string_view base_name(const char* file) {
    const std::string_view path = file == nullptr ? "" : file;
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

Logger* process_logger = nullptr;
std::once_flag logging_started;

}  // namespace

// Caller holds lock_. The checks run in order: duplicate kind, unknown or factory-less kind, full
// array, then the output's own options; on any refusal the list is left unchanged and the new
// output is dropped.
std::optional<std::string> Logger::add_locked(std::string_view kind, std::string_view options) {
    const std::size_t count = count_.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < count; ++i)
        if (outputs_[i].kind == kind)
            return "logs: duplicate adaptername " + fmt::quote(kind) +
                   " (you have set this logger before)";
    // A name registered without a factory counts as unknown: the outputs
    // library that gives it one was not registered in this process.
    const OutputFactory* factory = log::output_kinds().factory(kind);
    if (factory == nullptr)
        return "logs: unknown adaptername " + fmt::quote(kind) + " (forgotten Register?)";
    if (count == outputs_.size()) return "logs: too many outputs";
    auto output = (*factory)();
    if (auto failure = output->apply_options(options)) {
        write_stderr("rookery::log::Logger::add_output: " + *failure + "\n");
        return failure;
    }
    outputs_[count] = Entry{std::string(kind), std::move(output)};
    // The release store comes after the entry is written, so a writer that acquires the new count
    // also sees the complete entry.
    count_.store(count + 1, std::memory_order_release);
    // Lets attach_console_if_needed return without the lock once a console is in the list.
    if (kind == "console") has_console_.store(true, std::memory_order_release);
    return std::nullopt;
}

void Logger::clear_locked() {
    const std::size_t count = count_.load(std::memory_order_relaxed);
    // count_ drops to zero before the entries are destroyed, so writers that load it afterwards
    // walk none of them.
    count_.store(0, std::memory_order_release);
    has_console_.store(false, std::memory_order_release);
    for (std::size_t i = 0; i < count; ++i) outputs_[i] = Entry{};
}

std::optional<std::string> Logger::add_output(std::string_view kind, std::string_view options) {
    std::lock_guard guard(lock_);
    // Only the first add_output empties the list, which removes a console attached by earlier
    // lines; later calls append.
    if (!set_up_.exchange(true)) clear_locked();
    return add_locked(kind, options);
}

std::vector<OutputFailure> Logger::reset(
    const std::map<std::string, std::string>& outputs, bool file_line_num,
    const std::function<void(const OutputFailure&)>& report) {
    {
        std::lock_guard guard(lock_);
        const std::size_t count = count_.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < count; ++i) {
            // Each output is flushed before it is closed, so lines it still holds leave first.
            outputs_[i].output->flush();
            outputs_[i].output->close();
        }
        clear_locked();
    }
    std::vector<OutputFailure> failures;
    // std::map iterates in key order, so outputs are added alphabetically by kind, e.g. "console"
    // before "file"; a failing entry does not stop the rest.
    for (const auto& [kind, options] : outputs) {
        if (auto failure = add_output(kind, options)) {
            // The options are masked before being kept, because the failure is reported and
            // returned.
            failures.push_back({kind, mask_secrets(options), std::move(*failure)});
            if (report) report(failures.back());
        }
    }
    // With an empty map add_output is never called, so the set-up flag keeps the value it had.
    marker_.store(file_line_num, std::memory_order_relaxed);
    return failures;
}

std::vector<std::string> Logger::output_kinds() const {
    std::lock_guard guard(lock_);
    std::vector<std::string> kinds;
    const std::size_t count = count_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) kinds.push_back(outputs_[i].kind);
    return kinds;
}

void Logger::attach_console_if_needed() {
    // Both checks are lock-free, so once set up or with a console present a line costs only atomic
    // loads here.
    if (set_up_.load(std::memory_order_acquire)) return;
    // With a console in the list the attempt would be refused as a duplicate,
    // silently; skipping it spares every line the lock.
    if (has_console_.load(std::memory_order_acquire)) return;
    std::lock_guard guard(lock_);
    // Refused attempts (a duplicate, or no console kind registered yet) are silent.
    (void)add_locked("console", "{}");
}

void Logger::write_line(Level level, bool tagged, SourceLocation where,
                        std::string_view message) {
    attach_console_if_needed();
    // The body is assembled once per line and shared by every output.
    thread_local std::string body;
    body.clear();
    if (tagged) {
        body += level_info(level).tag;
        body += ' ';
    }
    if (marker_.load(std::memory_order_relaxed)) {
        const std::string_view file = base_name(where.file_name());
        body += '[';
        body += file.empty() ? "???" : file;
        body += ':';
        body += std::to_string(file.empty() ? 0 : where.line());
        body += "] ";
    }
    body += ' ';
    body += message;
    // One moment per line, the same for every output.
    const auto moment = std::chrono::system_clock::now();
    const std::size_t count = count_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) {
        if (auto failure = outputs_[i].output->write(moment, body, level))
            report_write_failure(outputs_[i].kind, *failure);
    }
}

void Logger::write_tagged(Level level, SourceLocation where, std::string_view message) {
    // Levels above threshold_ are dropped before write_line does any work; outputs may filter
    // further by their own options.
    if (static_cast<int>(level) > threshold_) return;
    write_line(level, true, where, message);
}

void Logger::write_untagged(std::string_view text, SourceLocation where) {
    // Untagged lines count as level 0, so they pass any output filter set at 0 or above.
    write_line(Level::emergency, false, where, text);
}

void start_logging() {
    // The names registered with nullptr are known but cannot be added until their outputs library
    // supplies factories.
    std::call_once(logging_started, [] {
        // Lives to the end of the process: outputs are never closed at exit,
        // and lines may still be written while static objects are destroyed.
        process_logger = new Logger();
        auto& kinds = output_kinds();
        kinds.add("conn", nullptr);
        kinds.add("console", [] { return std::make_unique<ConsoleOutput>(console_sink()); });
        kinds.add("file", nullptr);
        kinds.add("jianliao", nullptr);
        kinds.add("multifile", nullptr);
        kinds.add("slack", nullptr);
        kinds.add("smtp", nullptr);
    });
}

Logger& logger() {
    start_logging();
    return *process_logger;
}

std::vector<OutputFailure> reset(const std::function<void(const OutputFailure&)>& report) {
    const auto& log_settings = config::settings().Log;
    // The settings are read at call time, so reset sees the configuration as it stands then.
    return logger().reset(log_settings.Outputs, log_settings.FileLineNum, report);
}

std::optional<std::string> add_output(std::string_view kind, std::string_view options) {
    return logger().add_output(kind, options);
}

void report_write_failure(std::string_view kind, std::string_view error) {
    std::string line = "unable to WriteMsg to adapter:";
    line.append(kind).append(",error:").append(error).append("\n");
    write_stderr(line);
}

void http_error(std::string_view message) {
    // The sink hands over whole messages; the marking goes in front of each.
    std::string text = "[HTTP] ";
    text += message;
    // Appending and then popping drops exactly one trailing line feed: "a\n" and "a" both give
    // "[HTTP] a", while "a\n\n" keeps one and stays a single log line.
    if (!text.ends_with('\n')) text += '\n';
    text.pop_back();
    logger().write_untagged(text, SourceLocation::current());
}

namespace detail {

void log_formatted(Level level, const Format& f, std::span<const value::Value> args) {
    // Formatting happens before write_tagged's threshold check, so a dropped line still pays for
    // it.
    const std::string message = format_message(f, args);
    logger().write_tagged(level, f.loc, message);
}

}  // namespace detail
}  // namespace rookery::log
