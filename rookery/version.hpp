/*
 * Declares the library's name and version as compile-time string constants.
 */
#pragma once
#include <string_view>

namespace rookery {

inline constexpr std::string_view name = "rookery";
inline constexpr std::string_view version = "1.0.0";

}  // namespace rookery
