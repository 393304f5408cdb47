#pragma once
#include <concepts>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "rookery/log/source_location.hpp"
#include "rookery/value/value.hpp"

namespace rookery::log {

// The first argument of a level operation: a text (as a rule a printf-style
// format) or an exception, which prints as its what(); plus the caller's
// source position for the file-and-line marker. The text must outlive the call.
struct Format {
    Format(const char* s, SourceLocation l = SourceLocation::current())
        : text(s), loc(l) {}
    Format(std::string_view s, SourceLocation l = SourceLocation::current())
        : text(s), loc(l) {}
    Format(const std::string& s, SourceLocation l = SourceLocation::current())
        : text(s), loc(l) {}
    Format(const std::exception& e, SourceLocation l = SourceLocation::current())
        : text(e.what()), loc(l), is_text(false) {}

    std::string_view text;
    SourceLocation loc;
    bool is_text = true;  // false: the text is an exception's message
};

// Builds a message from its first argument and the further arguments:
// - a text and no arguments: the text unchanged, "%" included;
// - a text with "%" and without "%%": a format that the arguments fill;
// - otherwise " %v" per argument is appended and the result used as the
//   format, so each argument follows one blank ("%%" prints as "%");
// - an exception: its message, with " %v" per argument appended as above.
std::string format_message(const Format& first, std::span<const value::Value> args);

namespace detail {

// Turns a level operation's argument into a value: texts, integers, floating
// point, bool, and exceptions (as their what()).
template <class T>
value::Value to_value(const T& arg) {
    if constexpr (std::is_base_of_v<std::exception, T>) {
        return value::Value(std::string_view(arg.what()));
    } else if constexpr (std::is_same_v<T, bool>) {
        return value::Value(arg);
    } else if constexpr (std::is_integral_v<T>) {
        return value::Value(arg);
    } else if constexpr (std::is_floating_point_v<T>) {
        return value::Value(static_cast<double>(arg));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return value::Value(std::string_view(arg));
    } else {
        return value::Value(arg);
    }
}

}  // namespace detail
}  // namespace rookery::log
