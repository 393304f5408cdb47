#pragma once
#include <stdexcept>
#include <string_view>

#include "rookery/config/config_store.hpp"
#include "rookery/value/value.hpp"

namespace rookery::template_funcs {

// A "config" call that cannot give a value; what() is the text the template shows.
class ConfigLookupError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The "config" template function: reads key from store as return_type says.
//   "String"          the text lookup (run-mode section first); an empty text gives
//                     fallback, which must then be a text, else ConfigLookupError
//                     "defaultVal type must be a String if the returnType is a String"
//   "Bool"            the boolean lookup, as a boolean
//   "Int", "Int64"    the 64-bit integer lookup, as a signed integer
//   "Float"           the real-number lookup, as a floating-point number
//   "DIY"             the whole section named key (any case), as a map of texts
// When one of the last four finds no value (absent key or section, no configuration
// file, a value that does not convert), fallback is returned if it fits the type: a
// boolean for "Bool"; an integer that fits 64 signed bits for "Int" and "Int64"; a
// floating-point number or an integer (converted) for "Float"; a map or no value for
// "DIY". Any other fallback throws "defaultVal type does not match returnType"; another
// return type throws "config returnType must be String, Bool, Int, Int64, Float or DIY".
// Thread-safe: the store's lookups are.
value::Value config_lookup(const config::ConfigStore& store, std::string_view return_type,
                           std::string_view key, const value::Value& fallback);

}  // namespace rookery::template_funcs
