#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "rookery/log/output.hpp"

namespace rookery::log {

// Where a console output sends a finished line (time header, body, LF), in one
// call per line. Implementations may be called from many threads, but never
// for two lines at once by the same output.
class LineSink {
  public:
    virtual ~LineSink() = default;
    virtual void write_line(std::string_view bytes) = 0;
};

// Writes each line with one write(2) to a file descriptor; a failed or short
// write is not reported (the console output never fails).
class FdSink : public LineSink {
  public:
    explicit FdSink(int fd) : fd_(fd) {}
    void write_line(std::string_view bytes) override;

  private:
    int fd_;
};

// The sink of standard output (standard_output_posix.cpp, standard_output_windows.cpp).
// On Linux the escape sequences reach it unchanged; on a Windows console they set the
// colours, through the console's virtual-terminal mode or the colour translator.
LineSink& standard_output_sink();

// The sink that console outputs made from now on write to: standard output
// unless a test points it elsewhere (nullptr restores standard output).
// Start-up or test set-up only.
void set_console_sink(LineSink* sink);
LineSink& console_sink();

// The "console" output kind: lines on the console, the level tag coloured.
// Options (JSON object, keys in any case): "level" (integer, default 7),
// "color" (boolean, default true); the empty text keeps the defaults.
class ConsoleOutput : public Output {
  public:
    explicit ConsoleOutput(LineSink& sink) : sink_(sink) {}

    std::optional<std::string> apply_options(std::string_view options) override;
    // Never reports an error: a console that cannot be written to loses the line.
    std::optional<std::string> write(std::chrono::system_clock::time_point moment,
                                     std::string_view body, Level level) override;
    void flush() override {}
    void close() override {}

    std::int64_t level() const { return level_; }
    bool colour() const { return colour_; }

  private:
    LineSink& sink_;
    std::mutex lock_;  // one whole line at a time
    std::int64_t level_ = 7;
    bool colour_ = true;
};

}  // namespace rookery::log
