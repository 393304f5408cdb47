#pragma once
#include <array>
#include <string_view>

namespace rookery::log {

// Log levels, 0 to 7: the smaller the number, the graver the line. A line is
// written by an output only when its level is at most the output's threshold.
// Untagged lines (server error lines, access records) count as level 0.
enum class Level : int {
    emergency = 0,
    alert = 1,
    critical = 2,
    error = 3,
    warning = 4,
    notice = 5,
    info = 6,
    debug = 7,
};

struct LevelInfo {
    std::string_view name;    // as output options spell it
    std::string_view tag;     // as the line shows it
    std::string_view colour;  // SGR parameters of the tag on a colour console
};

inline constexpr std::array<LevelInfo, 8> level_table = {{
    {"emergency", "[M]", "1;37"},
    {"alert", "[A]", "1;36"},
    {"critical", "[C]", "1;35"},
    {"error", "[E]", "1;31"},
    {"warning", "[W]", "1;33"},
    {"notice", "[N]", "1;32"},
    {"info", "[I]", "1;34"},
    {"debug", "[D]", "1;44"},  // blue background, not a foreground colour
}};

inline const LevelInfo& level_info(Level level) {
    return level_table[static_cast<std::size_t>(level)];
}

}  // namespace rookery::log
