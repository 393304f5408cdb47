#pragma once
#include <memory>
#include <utility>
#include <vector>

#include "rookery/log/outputs/file_output.hpp"

namespace rookery::log::outputs {

// The "multifile" output: a "file" output for every line up to "level", plus
// one more file for each level named in "separate" (level names of the levels
// table), named like the main file with "." and the level name before its
// extension ("app.error.log"), that takes exactly the lines of that level.
// Every file rotates by the same options. Thread-safety as FileOutput.
class MultiFileOutput : public Output {
  public:
    explicit MultiFileOutput(const Clock& clock = system_time())
        : clock_(clock), main_(clock, "multifile") {}

    std::optional<std::string> apply_options(std::string_view options) override;
    std::optional<std::string> write(std::chrono::system_clock::time_point moment,
                                     std::string_view body, Level level) override;
    void flush() override;
    void close() override;

  private:
    const Clock& clock_;
    FileOutput main_;
    std::vector<std::pair<Level, std::unique_ptr<FileOutput>>> separate_;
};

}  // namespace rookery::log::outputs
