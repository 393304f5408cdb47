#pragma once
#include <span>
#include <string>
#include <string_view>

#include "rookery/value/value.hpp"

namespace rookery::fmt {

// Formats args by format, with the template engine's verbs, flags, width and
// precision:
//   %v %+v %#v  the value's default form (%#v: the engine's literal syntax)
//   %T          the value's type name
//   %t          booleans
//   %d %b %o %O %x %X %c %q %U   integers (%c, %q, %U as a character)
//   %e %E %f %F %g %G %x %X %b   floating-point and complex numbers
//   %s %q %x %X texts (all text kinds)
//   %%          a percent sign, taking no argument
// Flags "+", "-", "#", " ", "0"; width and precision as digits, "*" (taken
// from an integer argument) and argument indexes "[n]". Lists and maps format
// each element with the verb. Faults never throw; they are written into the
// result, as the engine does:
//   "%!d(string=hi)"  verb that does not suit the argument ("%!d(<nil>)" for no value)
//   "%!d(MISSING)"     no argument left for the verb
//   "%!(EXTRA int=1, string=a)"  arguments left over
//   "%!(NOVERB)"       "%" at the end of the format
//   "%!(BADWIDTH)" "%!(BADPREC)" "%!d(BADINDEX)"
// Pure functions: safe from any thread.
std::string sprintf(std::string_view format, std::span<const value::Value> args);
void append_sprintf(std::string& out, std::string_view format, std::span<const value::Value> args);

// The operands in their default forms, with a blank between two operands
// when neither is a text.
std::string sprint(std::span<const value::Value> args);
void append_sprint(std::string& out, std::span<const value::Value> args);

// The operands in their default forms, always separated by blanks, and a
// line feed.
std::string sprintln(std::span<const value::Value> args);
void append_sprintln(std::string& out, std::span<const value::Value> args);

// The text of s quoted with double quotes and the engine's escapes (\n, \t,
// \x01, \u00a0, ...), as %q prints it; ascii_only escapes every non-ASCII
// character too.
std::string quote(std::string_view s, bool ascii_only = false);

}  // namespace rookery::fmt
