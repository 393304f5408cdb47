/*
 * Maps select-graphic-rendition parameters onto Windows console cell attributes, so that ANSI
 * colour sequences can be replayed on a console without escape support. Parameters are applied in
 * order to one running value, so within a sequence a later parameter overrides an earlier one.
 */
#include "rookery/log/console_attributes.hpp"

namespace rookery::log {
namespace {

namespace ca = console_attribute;

// ANSI numbers its colours with red as bit 0, green bit 1 and blue bit 2; the console
// keeps blue in bit 0 and red in bit 2.
std::uint16_t foreground(int ansi) {
    return static_cast<std::uint16_t>((ansi & 1 ? ca::foreground_red : 0) |
                                      (ansi & 2 ? ca::foreground_green : 0) |
                                      (ansi & 4 ? ca::foreground_blue : 0));
}

}  // namespace

std::uint16_t apply_graphic_rendition(std::uint16_t current, std::uint16_t original,
                                      std::span<const int> parameters) {
    std::uint16_t a = current;
    auto set_foreground = [&a](std::uint16_t colour) {
        // Clears only the three colour bits and keeps intensity, so "1;31" gives bright red.
        a = static_cast<std::uint16_t>((a & ~(ca::foreground_mask & ~ca::foreground_intensity)) |
                                       colour);
    };
    auto set_background = [&a](std::uint16_t colour) {
        a = static_cast<std::uint16_t>((a & ~ca::background_mask) | colour);
    };
    for (const int p : parameters) {
        if (p == 0) {
            // Resets everything, including colours set earlier in the same list: "31;0" leaves the
            // original.
            a = original;
        } else if (p == 1) {
            a |= ca::foreground_intensity;
        } else if (p == 22) {
            a = static_cast<std::uint16_t>(a & ~ca::foreground_intensity);
        } else if (p >= 30 && p <= 37) {
            set_foreground(foreground(p - 30));
        } else if (p >= 90 && p <= 97) {
            set_foreground(foreground(p - 90));
            a |= ca::foreground_intensity;
        } else if (p == 39) {
            // Copies the whole foreground nibble from original, so intensity is restored as well.
            a = static_cast<std::uint16_t>((a & ~ca::foreground_mask) |
                                           (original & ca::foreground_mask));
        } else if (p >= 40 && p <= 47) {
            // Background colour bits are the foreground ones shifted four left: 41 gives 0x04 << 4
            // = 0x40, background red.
            set_background(static_cast<std::uint16_t>(foreground(p - 40) << 4));
        } else if (p >= 100 && p <= 107) {
            set_background(
                static_cast<std::uint16_t>(foreground(p - 100) << 4 | ca::background_intensity));
        } else if (p == 49) {
            set_background(original & ca::background_mask);
        }
    }
    return a;
}

}  // namespace rookery::log
