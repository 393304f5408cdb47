#pragma once
#include <ctime>
#include <string>
#include <string_view>

namespace rookery::log::outputs {

// The names a rotating file output gives its rotated files: for "logs/app.log"
// the file name without its extension, ".", the period, ".", a three-digit
// number and the extension, such as "logs/app.2026-12-16.001.log" (daily) or
// "logs/app.2026121614.001.log" (hourly). A name without an extension rotates
// to names ending in ".log". The extension is taken from the last component of
// the path only, so a point in a directory name does not count.
class RotatedNames {
  public:
    explicit RotatedNames(std::string filename);

    // The rotated name for a period (local broken-down time) and a number
    // from 1 to 999.
    std::string name(const std::tm& period, bool hourly, int number) const;

    // Reports whether a file name found in directory() is one of this file's
    // rotated names, of either period form.
    bool is_rotated(std::string_view entry) const;

    // The directory the file stands in ("." for a bare name).
    const std::string& directory() const { return directory_; }
    // The file name with the level name put before its extension, as multifile
    // outputs name their separate files: "logs/app.error.log".
    std::string with_infix(std::string_view infix) const;

  private:
    std::string filename_;
    std::string directory_;
    std::string stem_;       // path without the extension
    std::string base_stem_;  // last component without the extension
    std::string extension_;  // as written, possibly empty
};

}  // namespace rookery::log::outputs
