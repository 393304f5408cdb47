#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace rookery::app {

// A command-line flag the framework knows. The command line is matched against the
// flags only in the graceful-restart mode; otherwise no word after the first is read.
struct Flag {
    std::string name;
    bool is_switch;  // a yes-or-no flag; otherwise a text
    std::string default_value;
    std::string help;
};

// The process's set of command-line flags, filled during start-up.
class Flags {
public:
    // Adds a flag; a second flag of the same name is refused (returns false).
    bool add(Flag flag);
    const Flag* find(std::string_view name) const;
    const std::vector<Flag>& all() const { return flags_; }

private:
    std::vector<Flag> flags_;
};

Flags& command_line_flags();

}  // namespace rookery::app
