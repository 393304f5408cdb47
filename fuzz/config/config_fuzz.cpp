// The configuration file reader with its includes, and the settings taken from what it
// read. The input is a set of files: the text up to the first line "%%% NAME" is
// "app.conf", each such line starts the file NAME (lower case, as include lines name
// files); all are written to a directory of this process, then app.conf is read.
// Include lines that name a path with a "/" are skipped: a fuzzer that includes
// /dev/zero finds only that a configuration file can be endless, which its author
// decides.
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "rookery/config/config_error.hpp"
#include "rookery/config/config_reader.hpp"
#include "rookery/config/config_store.hpp"
#include "rookery/config/load_configuration.hpp"
#include "rookery/config/settings.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& work_dir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("rookery-fuzz-config-" + std::to_string(getpid()));
        fs::create_directories(d);
        std::atexit([] { fs::remove_all(work_dir()); });
        return d;
    }();
    return dir;
}

bool names_a_path(std::string_view input) {
    std::size_t pos = 0;
    while (pos < input.size()) {
        std::size_t end = input.find('\n', pos);
        if (end == std::string_view::npos) end = input.size();
        std::string line(input.substr(pos, end - pos));
        for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (line.find("include") != std::string::npos && line.find('/') != std::string::npos)
            return true;
        pos = end + 1;
    }
    return false;
}

// A file name of the input, kept inside the directory.
std::string file_name(std::string_view name) {
    std::string out;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (out.empty() || out == "." || out == "..") out = "x";
    return out;
}

void write_file(const fs::path& p, std::string_view content) {
    std::ofstream(p, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (names_a_path(input)) return 0;

    const fs::path& dir = work_dir();
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    constexpr std::string_view marker = "%%% ";
    std::string name = "app.conf";
    std::size_t pos = 0;
    for (;;) {
        std::size_t next = input.find(marker, pos);
        while (next != std::string_view::npos && next != 0 && input[next - 1] != '\n')
            next = input.find(marker, next + 1);
        write_file(dir / name, input.substr(pos, next == std::string_view::npos ? next : next - pos));
        if (next == std::string_view::npos) break;
        const std::size_t eol = input.find('\n', next);
        name = file_name(input.substr(next + marker.size(),
                                      eol == std::string_view::npos ? eol : eol - next - marker.size()));
        if (eol == std::string_view::npos) break;
        pos = eol + 1;
    }

    try {
        rookery::config::ConfigStore store;
        store.replace(rookery::config::parse_config_file((dir / "app.conf").string()));
        rookery::config::settings() = rookery::config::build_defaults();
        rookery::config::assign_settings(store);
    } catch (const rookery::config::ConfigError&) {
        // A file that does not read is a start-up failure with its text: an answer.
    }
    return 0;
}
