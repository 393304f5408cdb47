#include "rookery/unicode/classes.hpp"

#include <algorithm>
#include <span>

#include "rookery/unicode/tables.hpp"

namespace rookery::unicode {
namespace {

bool in(std::span<const Range> table, char32_t r) {
    // The first range whose end is at or past r is the only one that can hold it.
    const auto it = std::lower_bound(table.begin(), table.end(), r,
                                     [](const Range& range, char32_t v) { return range.hi < v; });
    return it != table.end() && it->lo <= r;
}

}  // namespace

bool is_letter(char32_t r) { return in(letter_table(), r); }
bool is_digit(char32_t r) { return in(digit_table(), r); }
bool is_print(char32_t r) { return in(print_table(), r); }
bool is_space(char32_t r) { return in(space_table(), r); }

}  // namespace rookery::unicode
