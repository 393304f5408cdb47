/*
 * Picks terminal escape sequences for request lines from one table that is built on first use.
 */
#include "rookery/log/request_colours.hpp"

#include <array>
#include <mutex>
#include <utility>

namespace rookery::log {
namespace {

struct ColourTable {
    std::string_view reset;
    std::array<std::string_view, 4> status;  // 2xx, 3xx, 4xx, other
    std::array<std::pair<std::string_view, std::string_view>, 7> method;
};

const ColourTable& table() {
    static std::once_flag once;
    static ColourTable colours;
    // call_once fills the table exactly once, and every caller, on any thread, sees it complete.
    std::call_once(once, [] {
        colours.reset = "\x1b[0m";
        colours.status = {"\x1b[42m", "\x1b[47m", "\x1b[43m", "\x1b[41m"};
        colours.method = {{{"GET", "\x1b[44m"},
                           {"POST", "\x1b[46m"},
                           {"PUT", "\x1b[43m"},
                           {"DELETE", "\x1b[41m"},
                           {"PATCH", "\x1b[42m"},
                           {"HEAD", "\x1b[45m"},
                           {"OPTIONS", "\x1b[47m"}}};
    });
    return colours;
}

}  // namespace

std::string_view status_colour(int status) {
    const auto& t = table();
    // 204 gives index 0, 301 gives 1 and 404 gives 2; 500, 199 and 0 all fall through to index 3.
    if (status >= 200 && status < 300) return t.status[0];
    if (status >= 300 && status < 400) return t.status[1];
    if (status >= 400 && status < 500) return t.status[2];
    return t.status[3];
}

std::string_view method_colour(std::string_view method) {
    const auto& t = table();
    // Exact compare over all seven entries; an unknown method gets the reset sequence, so its text
    // stays uncoloured.
    for (const auto& [name, colour] : t.method)
        if (name == method) return colour;
    return t.reset;
}

std::string_view reset_colour() { return table().reset; }

}  // namespace rookery::log
