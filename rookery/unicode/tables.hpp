#pragma once
#include <span>
#include <string_view>

// The generated range tables behind classes.hpp (tables.cpp is written by
// tools/gen_unicode_tables.py). Callers want classes.hpp; the tables are
// exposed for its lookups and for tests of their shape.
namespace rookery::unicode {

// Inclusive code point range.
struct Range {
    char32_t lo;
    char32_t hi;
};

// The Unicode version the tables were generated from, such as "15.0.0".
std::string_view unicode_version();

// Each table is sorted, its ranges disjoint and not adjacent.
std::span<const Range> letter_table();
std::span<const Range> digit_table();
std::span<const Range> print_table();
std::span<const Range> space_table();

}  // namespace rookery::unicode
