#pragma once

// Code point classes from the Unicode Character Database (the version is
// unicode_version() in tables.hpp). Pure functions over constant tables, safe
// from any thread. A value that is no code point (a surrogate, or beyond
// U+10FFFF) belongs to no class; so does an unassigned code point.
namespace rookery::unicode {

// Reports whether r is a letter: general category Lu, Ll, Lt, Lm or Lo.
bool is_letter(char32_t r);

// Reports whether r is a decimal digit: general category Nd ("٣" too, not
// only "0" to "9").
bool is_digit(char32_t r);

// Reports whether r is printable: a letter, mark, number, punctuation or
// symbol (categories L, M, N, P, S), or U+0020. Every other space, the
// controls, format characters, private use, surrogates and unassigned code
// points are not.
bool is_print(char32_t r);

// Reports whether r is white space: the White_Space property (tab to carriage
// return, U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000 in Unicode 15).
bool is_space(char32_t r);

}  // namespace rookery::unicode
