#pragma once
#include <string>
#include <string_view>

namespace rookery::platform {

// Paths in the program's own form: "/" separates, also on Windows, where a path may
// begin with a drive ("C:/srv/app") or a share ("//host/share").

// The path of the program's own file, from the system rather than the command line.
// Throws std::system_error when the system cannot tell.
std::string program_file();

// The process's current directory. Throws std::system_error when it cannot be read.
std::string current_directory();

// path with the platform's other separator turned into "/": on Windows "\\" becomes
// "/"; on Linux, where a backslash is an ordinary character of a file name, path is
// returned unchanged.
std::string generic_path(std::string_view path);

// Reports whether path (in generic form) is absolute: it begins with "/", or on Windows
// with a drive letter, a colon and "/".
bool is_absolute_path(std::string_view path);

}  // namespace rookery::platform
