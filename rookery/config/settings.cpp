/*
 * Holds the process-wide Settings record and, in two file-scope strings, the application path and
 * working directory. start_settings() resets the record and then calls init_paths(). init_paths()
 * takes the directory part of argv0 (or of the program file), makes it absolute against the
 * current directory, and then stores the current directory itself.
 */
#include "rookery/config/settings.hpp"

#include <string>
#include <system_error>

#include "rookery/config/config_error.hpp"
#include "rookery/config/text.hpp"
#include "rookery/platform/program_paths.hpp"

namespace rookery::config {
namespace {

std::string app_path_;
std::string work_dir_;

// "bin/app" gives clean_path("bin/") = "bin", "/app" gives "/", and a bare "app" gives ".".
std::string directory_part(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return text::clean_path(path.substr(0, slash + 1));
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
    try {
        const std::string program =
            argv0.empty() ? platform::program_file() : platform::generic_path(argv0);
        std::string dir = directory_part(program);
        if (!platform::is_absolute_path(dir))
            dir = text::clean_path(platform::current_directory() + "/" + dir);
        // app_path_ is set before the second current_directory() call. If that call throws,
        // app_path_ keeps the new value and work_dir_ keeps the old one.
        app_path_ = std::move(dir);
        work_dir_ = platform::current_directory();
    } catch (const std::system_error& e) {
        throw ConfigError(e.code().message());
    }
}

const std::string& app_path() { return app_path_; }
const std::string& work_dir() { return work_dir_; }

}  // namespace rookery::config
