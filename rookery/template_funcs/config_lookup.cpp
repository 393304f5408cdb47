/*
 * Turns a configuration lookup into a template value. The return type selects one typed read of
 * the store. Only when that read yields nothing is the caller's fallback checked against the type,
 * converted if needed, and returned. The helpers hold those fallback rules and build the map for a
 * whole section.
 */
#include "rookery/template_funcs/config_lookup.hpp"

#include <cstdint>
#include <limits>

namespace rookery::template_funcs {
namespace {

using value::Kind;
using value::Value;

[[noreturn]] void mismatch() {
    throw ConfigLookupError("defaultVal type does not match returnType");
}

// A uint64 fallback up to the int64 maximum is converted; 2^63, a floating-point number or a text
// throws the mismatch.
Value integer_fallback(const Value& fallback) {
    if (fallback.kind() == Kind::int64) return fallback;
    if (fallback.kind() == Kind::uint64 &&
        fallback.as_uint() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return Value(static_cast<std::int64_t>(fallback.as_uint()));
    mismatch();
}

Value float_fallback(const Value& fallback) {
    switch (fallback.kind()) {
        case Kind::float64:
            return fallback;
        // A template author writes 0 as often as 0.0 for a default.
        case Kind::int64:
            return Value(static_cast<double>(fallback.as_int()));
        case Kind::uint64:
            return Value(static_cast<double>(fallback.as_uint()));
        default:
            mismatch();
    }
}

// Each entry of the section becomes a text value under the same key.
Value section_map(const std::map<std::string, std::string>& section) {
    value::Map map;
    for (auto const& [key, text] : section) map.emplace(key, Value(text));
    return Value(std::move(map));
}

}  // namespace

Value config_lookup(const config::ConfigStore& store, std::string_view return_type,
                    std::string_view key, const Value& fallback) {
    // Return types match exactly, case included: "string" or "int" falls through to the final
    // throw.
    if (return_type == "String") {
        auto text = store.string(key);
        if (!text.empty()) return Value(std::move(text));
        // The fallback's type is checked only on this path: when the store has a non-empty text,
        // any fallback passes unchecked.
        if (!fallback.is_text())
            throw ConfigLookupError(
                "defaultVal type must be a String if the returnType is a String");
        return fallback;
    }
    if (return_type == "Bool") {
        if (auto const b = store.boolean(key)) return Value(*b);
        if (fallback.kind() != Kind::boolean) mismatch();
        return fallback;
    }
    if (return_type == "Int" || return_type == "Int64") {
        if (auto const n = store.int64(key)) return Value(*n);
        return integer_fallback(fallback);
    }
    if (return_type == "Float") {
        if (auto const d = store.float64(key)) return Value(*d);
        return float_fallback(fallback);
    }
    if (return_type == "DIY") {
        if (auto const section = store.section(key)) return section_map(*section);
        // Unlike the other types, a nil fallback is accepted here and returned as it is.
        if (fallback.kind() != Kind::map && !fallback.is_nil()) mismatch();
        return fallback;
    }
    throw ConfigLookupError("config returnType must be String, Bool, Int, Int64, Float or DIY");
}

}  // namespace rookery::template_funcs
