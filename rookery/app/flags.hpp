#pragma once
#include <optional>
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

    // Matches the words after the program's name against the flags: "-name" or
    // "--name", then "=value" or, for a text flag, the next word; a switch takes
    // "true", "false", "1", "0", "t", "f" (any case of "true" and "false" as words
    // are written). Parsing stops at "--" or at the first word that is no flag.
    // Returns the fault ("flag provided but not defined: -x", "flag needs an argument:
    // -socketorder", "invalid boolean value \"maybe\" for -graceful"), or nothing.
    std::optional<std::string> parse(const std::vector<std::string>& words);

    // The value of a flag after parse(); empty for an unknown name.
    std::string value(std::string_view name) const;
    // Reports whether a switch is on.
    bool is_set(std::string_view name) const { return value(name) == "true"; }

private:
    std::vector<Flag> flags_;
    std::vector<std::string> values_;  // of flags_, in its order: the defaults until parse()
};

Flags& command_line_flags();

// The process's command line, kept at start-up for the graceful-restart mode, which
// alone reads it and starts a new copy of the program with it.
void keep_command_line(int argc, const char* const* argv);
const std::vector<std::string>& command_line();

}  // namespace rookery::app
