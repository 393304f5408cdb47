/*
 * Test helpers shared by the output tests. TempDir makes a fresh directory under the system
 * temporary path and removes it, with everything inside, when it goes out of scope. The free
 * functions read a file whole, split text into lines and list a directory's entry names.
 */
#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rookery::log::outputs::testing {

// A directory of its own for one test, removed afterwards.
class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "rookery-log-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;  // a test that fails halfway leaves whatever it made
        // The error_code overload keeps remove_all from throwing out of a destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    // Returns a string rather than a path, so tests can splice it straight into JSON option text.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::string& path) {
    // Binary mode keeps the bytes as written, so line endings are compared exactly.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each '\n', and text ending in one yields no empty last line, so "a\n" gives
    // one line.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The names in a directory, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // directory_iterator has no set order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace rookery::log::outputs::testing
