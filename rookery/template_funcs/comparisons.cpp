/*
 * Implements the template comparison functions by first folding each value into a basic kind, so
 * that every text kind meets as one kind and any other kind throws. eq scans its candidates in
 * order and stops at the first equal one. ne, le, gt and ge are built from eq and lt, so every
 * operator applies the same kind checks and throws the same three texts.
 */
#include "rookery/template_funcs/comparisons.hpp"

namespace rookery::template_funcs {
namespace {

using value::Kind;
using value::Value;

enum class BasicKind { boolean, signed_int, unsigned_int, floating, complex, text };

// Every kind for which is_text holds lands on text, so an HTML value and a plain string compare as
// one kind; maps, nil and other kinds throw here.
BasicKind basic_kind(const Value& v) {
    switch (v.kind()) {
        case Kind::boolean:
            return BasicKind::boolean;
        case Kind::int64:
            return BasicKind::signed_int;
        case Kind::uint64:
            return BasicKind::unsigned_int;
        case Kind::float64:
            return BasicKind::floating;
        case Kind::complex128:
            return BasicKind::complex;
        default:
            if (v.is_text()) return BasicKind::text;
            throw ComparisonError("invalid type for comparison");
    }
}

// Callers have already checked that both values share this kind, so each case reads both with the
// same accessor.
bool equal_same_kind(BasicKind kind, const Value& a, const Value& b) {
    switch (kind) {
        case BasicKind::boolean:
            return a.as_bool() == b.as_bool();
        case BasicKind::signed_int:
            return a.as_int() == b.as_int();
        case BasicKind::unsigned_int:
            return a.as_uint() == b.as_uint();
        case BasicKind::floating:
            return a.as_double() == b.as_double();
        case BasicKind::complex:
            return a.as_complex() == b.as_complex();
        case BasicKind::text:
            return a.text() == b.text();
    }
    return false;
}

}  // namespace

bool eq(const Value& first, std::span<const Value> others) {
    BasicKind const kind = basic_kind(first);
    // The first value's kind is checked before the empty test, so an uncomparable first value
    // throws "invalid type" even when others is empty.
    if (others.empty()) throw ComparisonError("missing argument for comparison");
    for (auto const& other : others) {
        if (basic_kind(other) != kind) throw ComparisonError("incompatible types for comparison");
        // eq(1, {2, 1, "a"}) returns true at the second candidate and never reaches "a", while
        // eq(1, {"a", 1}) throws.
        if (equal_same_kind(kind, first, other)) return true;
    }
    return false;
}

bool ne(const Value& a, const Value& b) { return !eq(a, std::span(&b, 1)); }

bool lt(const Value& a, const Value& b) {
    BasicKind const kind = basic_kind(a);
    if (basic_kind(b) != kind) throw ComparisonError("incompatible types for comparison");
    switch (kind) {
        case BasicKind::signed_int:
            return a.as_int() < b.as_int();
        case BasicKind::unsigned_int:
            return a.as_uint() < b.as_uint();
        case BasicKind::floating:
            return a.as_double() < b.as_double();
        case BasicKind::text:
            return a.text() < b.text();
        case BasicKind::boolean:
        case BasicKind::complex:
            break;
    }
    throw ComparisonError("invalid type for comparison");
}

// lt runs first, so a mismatched pair throws from lt before eq is tried; when lt is true, eq is
// skipped.
bool le(const Value& a, const Value& b) { return lt(a, b) || eq(a, std::span(&b, 1)); }
// gt and ge negate le and lt, so they throw on exactly the inputs those throw on, booleans and
// complex numbers included.
bool gt(const Value& a, const Value& b) { return !le(a, b); }
bool ge(const Value& a, const Value& b) { return !lt(a, b); }

}  // namespace rookery::template_funcs
