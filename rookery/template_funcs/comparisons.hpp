#pragma once
#include <span>
#include <stdexcept>

#include "rookery/value/value.hpp"

// The comparison functions "eq", "ne", "lt", "le", "gt" and "ge". They compare by basic
// kind: boolean, signed integer, unsigned integer, floating point, complex and text. All
// text kinds count as text, the safe-content kinds (HTML, ...) included, so that
// eq (str2html "a") "a" holds. Pure; safe from any thread.
namespace rookery::template_funcs {

// What a comparison throws; what() is one of exactly three texts:
//   "invalid type for comparison"      a value that is not of a basic kind
//   "incompatible types for comparison" values of two different basic kinds
//   "missing argument for comparison"  eq with nothing to compare the first value with
class ComparisonError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reports whether first equals any of others, trying them in order: a value of another
// basic kind throws when the comparison reaches it, so an earlier equal value wins.
bool eq(const value::Value& first, std::span<const value::Value> others);
bool ne(const value::Value& a, const value::Value& b);
// Integers and floating-point numbers by value, texts byte by byte; booleans and
// complex numbers throw "invalid type for comparison".
bool lt(const value::Value& a, const value::Value& b);
bool le(const value::Value& a, const value::Value& b);
bool gt(const value::Value& a, const value::Value& b);
bool ge(const value::Value& a, const value::Value& b);

}  // namespace rookery::template_funcs
