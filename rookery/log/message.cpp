/*
 * Builds a log message from a level operation's first argument and its values, either using the
 * text as a format or appending one "%v" per value.
 */
#include "rookery/log/message.hpp"

#include "rookery/fmt/printf.hpp"

namespace rookery::log {
namespace {

std::string with_blank_per_argument(std::string_view text, std::size_t count) {
    std::string format(text);
    for (std::size_t i = 0; i < count; ++i) format += " %v";
    return format;
}

}  // namespace

std::string format_message(const Format& first, std::span<const value::Value> args) {
    if (args.empty()) return std::string(first.text);
    // Example: "100%% done" with the value 5 becomes "100%% done %v", printing "100% done 5".
    if (first.is_text && first.text.find('%') != std::string_view::npos &&
        first.text.find("%%") == std::string_view::npos)
        return fmt::sprintf(first.text, args);
    return fmt::sprintf(with_blank_per_argument(first.text, args.size()), args);
}

}  // namespace rookery::log
