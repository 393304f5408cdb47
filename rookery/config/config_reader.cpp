/*
 * Reads a configuration file into sections that map lower-cased keys to values. Reader::read loads
 * the whole file, parse splits it into trimmed lines, and parse_line handles each line as a
 * comment, a section header, an include line or a key = value pair. An include calls read again,
 * and its sections are merged into the including file's sections at that point. reading_ holds the
 * include chain, so a file that includes itself, directly or through others, is refused. Every
 * read or syntax failure surfaces as ConfigError.
 */
#include "rookery/config/config_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "rookery/config/text.hpp"
#include "rookery/platform/file_flags.hpp"
#include "rookery/platform/program_paths.hpp"

namespace rookery::config {
namespace {

[[noreturn]] void throw_read_error(std::string_view op, const std::string& path, int err) {
    throw ConfigError(std::string(op) + " " + path + ": " + std::strerror(err));
}

// Reads until end of file, retrying a read that a signal interrupted; a failing read closes the
// descriptor before throwing.
std::string read_whole_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | platform::open_flags);
    if (fd < 0) throw_read_error("open", path, errno);
    std::string content;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            content.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            // errno is saved first because close may overwrite it.
            const int err = errno;
            ::close(fd);
            throw_read_error("read", path, err);
        }
    }
    ::close(fd);
    return content;
}

// "conf/a.conf" gives "conf", "a.conf" gives "." and "/a.conf" gives "/".
std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// "${NAME}" or "${NAME||fallback}" takes the environment variable when set and
// not empty. Only a value that is wholly such a form expands: "x${HOME}" is
// written out as it stands.
std::string expand_environment(std::string_view value) {
    if (value.size() < 3 || !value.starts_with("${") || !value.ends_with("}"))
        return std::string(value);
    std::string_view name;
    std::string_view fallback;
    // The loop stops at the first "||" or "}"; ends_with guarantees a "}" is found. "${HOME}" has
    // no fallback, so an unset HOME yields an empty string.
    for (std::size_t i = 2; i < value.size(); ++i) {
        if (value[i] == '|' && i + 1 < value.size() && value[i + 1] == '|') {
            name = value.substr(2, i - 2);
            // The length leaves out the closing brace: for "${P||80}", size 8 and i 3 give
            // substr(5, 2), which is "80".
            fallback = value.substr(i + 2, value.size() - 1 - (i + 2));
            break;
        }
        if (value[i] == '}') {
            name = value.substr(2, i - 2);
            break;
        }
    }
    if (const char* env = std::getenv(std::string(name).c_str()); env != nullptr && *env != '\0')
        return env;
    return std::string(fallback);
}

// Exactly two words are required, the first being "include", so "includes x" or a path with spaces
// is rejected; quotes around the target are dropped.
bool is_include_line(const std::string& lowered, std::string_view& target) {
    if (!lowered.starts_with("include")) return false;
    const auto words = text::fields(lowered);
    if (words.size() != 2 || words[0] != "include") return false;
    target = text::trim_char(words[1], '"');
    return true;
}

class Reader {
  public:
    ConfigSections read(const std::string& path) {
        // Compared by identity, not by name: "conf/a.conf" and "conf/./a.conf" are one file.
        struct stat info {};
        // A file that stat cannot see is pushed as (0, 0) and skips the cycle check;
        // read_whole_file then throws its open error.
        const bool known = ::stat(path.c_str(), &info) == 0;
        if (known)
            for (const auto& [dev, ino] : reading_)
                if (dev == info.st_dev && ino == info.st_ino)
                    throw ConfigError("include " + path + ": the file is already being read");
        reading_.emplace_back(known ? info.st_dev : 0, known ? info.st_ino : 0);
        ConfigSections sections;
        parse(path, read_whole_file(path), sections);
        // This pop is skipped when parsing throws, which is harmless because parse_config_file
        // gives each call a fresh Reader.
        reading_.pop_back();
        return sections;
    }

  private:
    void parse(const std::string& path, std::string_view content, ConfigSections& sections) {
        if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
        // Keys that come before any header belong to "default".
        std::string section = "default";
        std::size_t pos = 0;
        while (pos < content.size()) {
            auto end = content.find('\n', pos);
            if (end == std::string_view::npos) end = content.size();
            parse_line(path, text::trim_space(content.substr(pos, end - pos)), section, sections);
            pos = end + 1;
        }
    }

    void parse_line(const std::string& path, std::string_view line, std::string& section,
                    ConfigSections& sections) {
        if (line.empty() || line.front() == '#' || line.front() == ';') return;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            section = text::lower(line.substr(1, line.size() - 2));
            // This creates the section even if no key follows, so an empty header still appears in
            // the result.
            sections[section];
            return;
        }
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            // The name is taken from the lower-cased line, so it is used in lower case.
            const std::string lowered = text::lower(line);
            std::string_view target;
            if (!is_include_line(lowered, target))
                throw ConfigError("read the content error: \"" + std::string(line) +
                                  "\", should key = val");
            std::string included(target);
            // A relative include is resolved against the including file's directory, not the
            // working directory.
            if (!platform::is_absolute_path(included)) included = directory_of(path) + "/" + included;
            // Included values replace same-named keys already read, and later lines can replace
            // them again. The current section is unchanged after the include.
            for (auto& [name, keys] : read(included)) {
                auto& into = sections[name];
                for (auto& [key, value] : keys) into[key] = std::move(value);
            }
            return;
        }
        const std::string key = text::lower(text::trim_space(line.substr(0, eq)));
        std::string_view value = text::trim_space(line.substr(eq + 1));
        // One or more quotes at the start unquote both ends; a value that only
        // ends in a quote keeps it.
        if (value.starts_with("\"")) value = text::trim_char(value, '"');
        // A repeated key keeps its last value.
        sections[section][key] = expand_environment(value);
    }

    // The files being read, outermost first, as (device, inode).
    std::vector<std::pair<dev_t, ino_t>> reading_;
};

}  // namespace

ConfigSections parse_config_file(const std::string& path) { return Reader().read(path); }

}  // namespace rookery::config
