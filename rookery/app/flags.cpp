/*
 * Holds the framework's command-line flags with a parallel vector of their values, and parses
 * words against them. It also keeps the process's argv for the graceful-restart mode to reuse.
 */
#include "rookery/app/flags.hpp"

namespace rookery::app {

bool Flags::add(Flag flag) {
    if (find(flag.name) != nullptr) return false;
    // The value is pushed in step with the flag, so the same index serves both vectors.
    values_.push_back(flag.default_value);
    flags_.push_back(std::move(flag));
    return true;
}

const Flag* Flags::find(std::string_view name) const {
    for (const Flag& f : flags_)
        if (f.name == name) return &f;
    return nullptr;
}

std::string Flags::value(std::string_view name) const {
    for (std::size_t i = 0; i < flags_.size(); ++i)
        if (flags_[i].name == name) return values_[i];
    return {};
}

std::optional<std::string> Flags::parse(const std::vector<std::string>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string_view word = words[i];
        // A lone "-" or any word without a leading '-' ends parsing without a fault; the words
        // after it are not read.
        if (word.size() < 2 || word[0] != '-') return std::nullopt;
        if (word == "--") return std::nullopt;
        word.remove_prefix(word[1] == '-' ? 2 : 1);
        // Rejects "---x", "-=x" and "--=x".
        if (word.empty() || word[0] == '-' || word[0] == '=')
            return "bad flag syntax: " + words[i];
        const std::size_t eq = word.find('=');
        const std::string_view name = word.substr(0, eq);
        const Flag* flag = find(name);
        if (flag == nullptr) return "flag provided but not defined: -" + std::string(name);
        // find returns a pointer into flags_, so its distance from data() is the index in values_.
        // flags_ does not change during parse, so the pointer stays valid.
        std::string& value = values_[static_cast<std::size_t>(flag - flags_.data())];
        if (flag->is_switch) {
            // A switch without "=" never takes the next word: in "-graceful true", "true" then
            // ends parsing as a non-flag word.
            if (eq == std::string_view::npos) {
                value = "true";
                continue;
            }
            const std::string_view v = word.substr(eq + 1);
            if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True")
                value = "true";
            else if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" ||
                     v == "False")
                value = "false";
            else
                return "invalid boolean value \"" + std::string(v) + "\" for -" + flag->name;
        } else if (eq != std::string_view::npos) {
            // "-name=" sets the empty text.
            value = std::string(word.substr(eq + 1));
        } else if (i + 1 < words.size()) {
            // Takes the next word even when it begins with '-'.
            value = words[++i];
        } else {
            return "flag needs an argument: -" + flag->name;
        }
    }
    return std::nullopt;
}

Flags& command_line_flags() {
    static Flags flags;
    return flags;
}

namespace {
std::vector<std::string>& kept_command_line() {
    static std::vector<std::string> words;
    return words;
}
}  // namespace

void keep_command_line(int argc, const char* const* argv) {
    // A negative argc keeps nothing.
    kept_command_line().assign(argv, argv + (argc > 0 ? argc : 0));
}

const std::vector<std::string>& command_line() { return kept_command_line(); }

}  // namespace rookery::app
