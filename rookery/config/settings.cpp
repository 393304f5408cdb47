#include "rookery/config/settings.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "rookery/config/config_error.hpp"
#include "rookery/config/text.hpp"

namespace rookery::config {
namespace {

std::string app_path_;
std::string work_dir_;

[[noreturn]] void throw_os_error(int err) { throw ConfigError(std::strerror(err)); }

std::string current_directory() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
        if (errno != ERANGE) throw_os_error(errno);
        buffer.resize(buffer.size() * 2);
    }
}

std::string directory_part(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return text::clean_path(path.substr(0, slash + 1));
}

std::string own_program_file() {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) throw_os_error(errno);
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

}  // namespace

Settings build_defaults() { return Settings{}; }

Settings& settings() {
    static Settings record = build_defaults();
    return record;
}

void start_settings(std::string_view argv0) {
    settings() = build_defaults();
    init_paths(argv0);
}

void init_paths(std::string_view argv0) {
    const std::string program = argv0.empty() ? own_program_file() : std::string(argv0);
    std::string dir = directory_part(program);
    if (dir.front() != '/') dir = text::clean_path(current_directory() + "/" + dir);
    app_path_ = std::move(dir);
    work_dir_ = current_directory();
}

const std::string& app_path() { return app_path_; }
const std::string& work_dir() { return work_dir_; }

}  // namespace rookery::config
