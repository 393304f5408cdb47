#include "rookery/admin/process_figures.hpp"

#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace rookery::admin {
namespace {

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first number after a "Name:" line's colon, or 0.
std::int64_t status_field(std::string_view status, std::string_view name) {
    for (std::size_t at = 0; at < status.size();) {
        std::size_t end = status.find('\n', at);
        if (end == std::string_view::npos) end = status.size();
        std::string_view line = status.substr(at, end - at);
        if (line.size() > name.size() && line.substr(0, name.size()) == name &&
            line[name.size()] == ':') {
            std::size_t digits = line.find_first_of("0123456789", name.size());
            std::int64_t value = 0;
            if (digits != std::string_view::npos)
                std::from_chars(line.data() + digits, line.data() + line.size(), value);
            return value;
        }
        at = end + 1;
    }
    return 0;
}

}  // namespace

void parse_status(std::string_view status, ProcessFigures& out) {
    // The kernel gives these two in kB.
    out.resident_bytes = status_field(status, "VmRSS") * 1024;
    out.virtual_bytes = status_field(status, "VmSize") * 1024;
    out.threads = status_field(status, "Threads");
}

void parse_stat(std::string_view stat, long clock_ticks, ProcessFigures& out) {
    // The command name in parentheses may hold blanks and ")": the fields are counted
    // from the last ")". utime and stime are fields 14 and 15 of the line, the 12th and
    // 13th after it.
    std::size_t at = stat.rfind(')');
    if (at == std::string_view::npos || clock_ticks <= 0) return;
    std::int64_t fields[13] = {};
    ++at;
    for (int i = 0; i < 13; ++i) {
        while (at < stat.size() && stat[at] == ' ') ++at;
        std::size_t end = stat.find(' ', at);
        if (end == std::string_view::npos) end = stat.size();
        std::from_chars(stat.data() + at, stat.data() + end, fields[i]);
        at = end;
    }
    out.user_cpu = std::chrono::microseconds(fields[11] * 1000000 / clock_ticks);
    out.system_cpu = std::chrono::microseconds(fields[12] * 1000000 / clock_ticks);
}

ProcessFigures read_process_figures() {
    ProcessFigures out;
    parse_status(read_file("/proc/self/status"), out);
    parse_stat(read_file("/proc/self/stat"), ::sysconf(_SC_CLK_TCK), out);
    std::error_code ec;
    std::int64_t count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
         it.increment(ec))
        ++count;
    // The listing itself holds one descriptor while it runs.
    out.open_descriptors = count > 0 ? count - 1 : 0;
    return out;
}

}  // namespace rookery::admin
