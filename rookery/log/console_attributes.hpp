#pragma once
#include <cstdint>
#include <span>

namespace rookery::log {

// The text attributes of a Windows console cell, as SetConsoleTextAttribute takes them.
// The values are the console's own; they are spelled here so that the mapping below
// builds and is tested on every platform.
namespace console_attribute {
inline constexpr std::uint16_t foreground_blue = 0x0001;
inline constexpr std::uint16_t foreground_green = 0x0002;
inline constexpr std::uint16_t foreground_red = 0x0004;
inline constexpr std::uint16_t foreground_intensity = 0x0008;
inline constexpr std::uint16_t background_blue = 0x0010;
inline constexpr std::uint16_t background_green = 0x0020;
inline constexpr std::uint16_t background_red = 0x0040;
inline constexpr std::uint16_t background_intensity = 0x0080;
inline constexpr std::uint16_t foreground_mask = 0x000f;
inline constexpr std::uint16_t background_mask = 0x00f0;
}  // namespace console_attribute

// The attributes after the select-graphic-rendition parameters (as ColourTranslator
// hands them over) are applied to current. 0 restores original, the console's
// attributes at start; 1 sets the bright foreground and 22 clears it; 30 to 37 and 90
// to 97 set the foreground colour (the second range bright), 40 to 47 and 100 to 107
// the background; 39 and 49 restore the original foreground or background. Other
// parameters (underline, blink, 256 colours, ...) change nothing.
std::uint16_t apply_graphic_rendition(std::uint16_t current, std::uint16_t original,
                                      std::span<const int> parameters);

}  // namespace rookery::log
