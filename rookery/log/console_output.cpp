/*
 * Console log output: each line is built in a per-thread buffer from a time header and the body,
 * with the level tag optionally wrapped in ANSI colour codes. The line is then handed to a sink
 * under a mutex, so lines from different threads never interleave. The sink used for new outputs
 * is an atomic pointer that falls back to standard output when null.
 */
#include "rookery/log/console_output.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "rookery/log/time_header.hpp"

namespace rookery::log {
namespace {

std::atomic<LineSink*> chosen_sink{nullptr};

std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

}  // namespace

void FdSink::write_line(std::string_view bytes) {
    // Retries only when a signal interrupts the write; a short write is not resumed.
    for (;;) {
        const auto n = ::write(fd_, bytes.data(), bytes.size());
        // A console that is closed or full loses the line; nobody asked to be told.
        if (n >= 0 || errno != EINTR) return;
    }
}

void set_console_sink(LineSink* sink) { chosen_sink.store(sink); }

LineSink& console_sink() {
    LineSink* sink = chosen_sink.load();
    return sink != nullptr ? *sink : standard_output_sink();
}

std::optional<std::string> ConsoleOutput::apply_options(std::string_view options) {
    if (options.empty()) return std::nullopt;
    const auto parsed = nlohmann::json::parse(options, nullptr, false);
    if (parsed.is_discarded()) return "options are not valid JSON: " + std::string(options);
    if (!parsed.is_object()) return "options are not a JSON object: " + std::string(options);
    // Options go into copies that are stored only after every key checks out, so one bad option
    // leaves both settings as they were.
    std::int64_t level = level_;
    bool colour = colour_;
    for (const auto& [key, value] : parsed.items()) {
        // Keys are matched case-insensitively, and unknown keys are ignored.
        const std::string name = lower(key);
        if (name == "level") {
            if (!value.is_number_integer()) return "option \"level\" is not an integer";
            // Unsigned values above INT64_MAX would wrap when read as int64, so they are refused.
            if (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX)
                return "option \"level\" is out of range";
            level = value.get<std::int64_t>();
        } else if (name == "color") {
            if (!value.is_boolean()) return "option \"color\" is not a boolean";
            colour = value.get<bool>();
        }
    }
    level_ = level;
    colour_ = colour;
    return std::nullopt;
}

std::optional<std::string> ConsoleOutput::write(std::chrono::system_clock::time_point moment,
                                                std::string_view body, Level level) {
    // Messages whose level number exceeds level_ are dropped before any formatting.
    if (static_cast<int>(level) > level_) return std::nullopt;
    // The per-thread buffer keeps its capacity between calls, and the mutex is held only around
    // the sink call.
    thread_local std::string line;
    line.clear();
    const auto header = time_header(moment);
    line.append(header.data(), header.size());
    const auto& info = level_info(level);
    // Only the first occurrence of the tag is coloured; with colour off, the body passes
    // unchanged.
    const auto tag = colour_ ? body.find(info.tag) : std::string_view::npos;
    if (tag == std::string_view::npos) {
        line.append(body);
    } else {
        line.append(body.substr(0, tag));
        line.append("\x1b[").append(info.colour).append("m").append(info.tag).append("\x1b[0m");
        line.append(body.substr(tag + info.tag.size()));
    }
    line += '\n';
    std::lock_guard guard(lock_);
    sink_.write_line(line);
    return std::nullopt;
}

}  // namespace rookery::log
