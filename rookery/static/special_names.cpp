/*
 * Tells whether a cleaned request path holds an element that Windows would not open as the plain
 * file it names. is_device_name cuts an element to the part before its first point, drops blanks
 * at its end and matches what is left against the fixed device names, or COM or LPT followed by a
 * port number. has_special_name walks the path's slash-separated elements, checks each for colons
 * and for a trailing point or blank, and applies the device test only when asked to.
 */
#include "rookery/static/special_names.hpp"

#include <array>

namespace rookery::static_files {
namespace {

// ASCII only: bytes outside a to z, UTF-8 bytes among them, are compared exactly.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// COM and LPT take one digit, or one of the superscripts 1, 2, 3 in UTF-8.
bool is_port_number(std::string_view rest) {
    if (rest.size() == 1) return rest[0] >= '0' && rest[0] <= '9';
    return rest == "\xC2\xB9" || rest == "\xC2\xB2" || rest == "\xC2\xB3";
}

}  // namespace

bool is_device_name(std::string_view element) {
    // Windows compares the name before the first point, blanks at its end dropped.
    std::string_view base = element.substr(0, element.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    static constexpr std::array<std::string_view, 7> names = {"CON",    "PRN",     "AUX",   "NUL",
                                                              "CONIN$", "CONOUT$", "CLOCK$"};
    for (std::string_view name : names)
        if (equal_ignoring_case(base, name)) return true;
    // COM and LPT need three letters and at least one byte more; "COM10" gets past here, but
    // is_port_number refuses its two-byte rest "10".
    if (base.size() < 4) return false;
    const std::string_view stem = base.substr(0, 3);
    return (equal_ignoring_case(stem, "COM") || equal_ignoring_case(stem, "LPT")) &&
           is_port_number(base.substr(3));
}

bool has_special_name(std::string_view cleaned, DeviceNames device_names) {
    std::size_t i = 0;
    while (i < cleaned.size()) {
        std::size_t end = cleaned.find('/', i);
        if (end == std::string_view::npos) end = cleaned.size();
        const std::string_view element = cleaned.substr(i, end - i);
        i = end + 1;
        // Leading or doubled slashes give empty elements, which name nothing and are skipped.
        if (element.empty()) continue;
        if (element.find(':') != std::string_view::npos) return true;
        if (element.back() == '.' || element.back() == ' ') return true;
        if (device_names == DeviceNames::reserved && is_device_name(element)) return true;
    }
    return false;
}

}  // namespace rookery::static_files
