/*
 * Implements a tagged value with reference-counted payloads. Booleans, integers, floats and
 * complex numbers sit inline. Text that fits in small_ is stored there, and longer text, lists,
 * maps, times and functions live in heap objects derived from detail::Shared, which Values share
 * through retain and release. Accessors never fail on the wrong kind: they return zero, an empty
 * view or a static empty object. append_to renders any value as text, recursing into lists and
 * maps, and operator== compares by kind first, then by contents.
 */
#include "rookery/value/value.hpp"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>

namespace rookery::value {

namespace detail {

// The base of every heap payload. refs starts at 1 for the Value that creates it, and the virtual
// destructor lets release delete any payload through a base pointer.
struct Shared {
    std::atomic<std::uint32_t> refs{1};
    virtual ~Shared() = default;
};

}  // namespace detail

namespace {

struct SharedText final : detail::Shared {
    explicit SharedText(std::string s) : text(std::move(s)) {}
    std::string text;
};
struct SharedList final : detail::Shared {
    explicit SharedList(List l) : list(std::move(l)) {}
    List list;
};
struct SharedMap final : detail::Shared {
    explicit SharedMap(Map m) : map(std::move(m)) {}
    Map map;
};
struct SharedTime final : detail::Shared {
    explicit SharedTime(Time t) : time(std::move(t)) {}
    Time time;
};
struct SharedFunction final : detail::Shared {
    explicit SharedFunction(Function f) : function(std::move(f)) {}
    Function function;
};

// Accessors hand these out by reference when the kind does not match, so the caller always gets a
// valid, empty object that lives for the whole program.
const List empty_list;
const Map empty_map;
const Time empty_time;
const Function empty_function;

// 24 chars hold any 64-bit integer, which is at most 20 digits plus a sign.
void append_uint(std::string& out, std::uint64_t u) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, u);
    out.append(buf, r.ptr);
}

void append_int(std::string& out, std::int64_t i) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, i);
    out.append(buf, r.ptr);
}

// Pads with leading zeros up to width but never cuts: v=7 with width 2 gives "07", and 12345 with
// width 4 stays "12345".
void append_digits(std::string& out, long v, int width) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    for (int n = static_cast<int>(r.ptr - buf); n < width; ++n) out.push_back('0');
    out.append(buf, r.ptr);
}

// The layout "2006-01-02 15:04:05.999999999 -0700 MST": the engine's default
// form of a point in time, fraction without trailing zeros.
void append_time(std::string& out, const Time& t) {
    using namespace std::chrono;
    // Shifts the UTC point by the offset so that the calendar fields below are local; 23:30 UTC at
    // offset +3600 becomes 00:30 of the next day.
    auto local = t.point + seconds(t.offset_seconds);
    // floor, not truncation, so a point before the epoch still falls in the day that holds it.
    auto day = floor<days>(local);
    year_month_day ymd{day};
    auto in_day = duration_cast<nanoseconds>(local - day);
    auto secs = duration_cast<seconds>(in_day);
    long nanos = static_cast<long>((in_day - secs).count());
    long s = static_cast<long>(secs.count());
    int year = static_cast<int>(ymd.year());
    // The sign goes before the padding, so year -45 prints as "-0045".
    if (year < 0) {
        out.push_back('-');
        year = -year;
    }
    append_digits(out, year, 4);
    out.push_back('-');
    append_digits(out, static_cast<unsigned>(ymd.month()), 2);
    out.push_back('-');
    append_digits(out, static_cast<unsigned>(ymd.day()), 2);
    out.push_back(' ');
    append_digits(out, s / 3600, 2);
    out.push_back(':');
    append_digits(out, s / 60 % 60, 2);
    out.push_back(':');
    append_digits(out, s % 60, 2);
    // The fraction is padded to 9 digits and then trimmed: 500000000 ns gives ".5", and 1 ns gives
    // ".000000001".
    if (nanos != 0) {
        std::string frac;
        append_digits(frac, nanos, 9);
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        out.push_back('.');
        out += frac;
    }
    out.push_back(' ');
    // Written as sign, hours, minutes with no colon: -19800 gives "-0530".
    int off = t.offset_seconds;
    out.push_back(off < 0 ? '-' : '+');
    if (off < 0) off = -off;
    append_digits(out, off / 3600, 2);
    append_digits(out, off / 60 % 60, 2);
    out.push_back(' ');
    out += t.zone;
}

}  // namespace

// Writes NaN as "NaN" and infinities as "+Inf" or "-Inf". Otherwise it takes the shortest
// round-trip digits and lays them out plainly, or in exponent form when the exponent is below -4
// or at least 6. So 100 becomes "100", 12.5 "12.5", 0.0001 "0.0001", 1e-05 "1e-05", 1234567
// "1.234567e+06", and -0.0 "-0".
void append_float(std::string& out, double d) {
    if (std::isnan(d)) {
        out += "NaN";
        return;
    }
    if (std::isinf(d)) {
        out += d > 0 ? "+Inf" : "-Inf";
        return;
    }
    // Shortest round-trip digits in scientific form, e.g. "-1.2345e+06".
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    bool neg = sci.front() == '-';
    if (neg) sci.remove_prefix(1);
    auto e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits.push_back(c);
    int exp = 0;
    // from_chars takes a leading minus but not a plus, so a '+' after 'e' is skipped first.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exp);
    if (neg) out.push_back('-');
    if (exp < -4 || exp >= 6) {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        out.push_back(exp < 0 ? '-' : '+');
        append_digits(out, exp < 0 ? -exp : exp, 2);
        return;
    }
    // 12.5 arrives as digits "125" with exp 1, so point is 2 and the middle branch writes "12" "."
    // "5"; 0.0001 has exp -4, so point is -3 and the first branch writes "0.", then three zeros,
    // then "1".
    int point = exp + 1;  // digits before the decimal point
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(point));
    }
}

// A kind that carries no text is stored as Kind::string. Text up to sizeof small_ bytes is copied
// inline and its length kept in small_size_. Longer text goes to a SharedText, and small_size_ is
// set to the heap_text marker that text() checks.
Value::Value(Kind kind, std::string_view text) : kind_(kind) {
    // Text asked for under a kind that carries none is plain text.
    if (!is_text()) kind_ = Kind::string;
    if (text.size() <= sizeof small_) {
        // An empty view may carry a null pointer, which memcpy must not be given.
        if (!text.empty()) std::memcpy(small_, text.data(), text.size());
        small_size_ = static_cast<std::uint8_t>(text.size());
    } else {
        heap_ = new SharedText(std::string(text));
        small_size_ = heap_text;
    }
}

// A long string is moved into the payload instead of copied. A std::string's data() is never null,
// so memcpy needs no empty check here.
Value::Value(std::string&& text) : kind_(Kind::string) {
    if (text.size() <= sizeof small_) {
        std::memcpy(small_, text.data(), text.size());
        small_size_ = static_cast<std::uint8_t>(text.size());
    } else {
        heap_ = new SharedText(std::move(text));
        small_size_ = heap_text;
    }
}

Value::Value(std::complex<double> c) noexcept : kind_(Kind::complex128) {
    c_[0] = c.real();
    c_[1] = c.imag();
}

// Each new payload starts with one reference, owned by this Value.
Value::Value(List list) : kind_(Kind::list) { heap_ = new SharedList(std::move(list)); }
Value::Value(Map map) : kind_(Kind::map) { heap_ = new SharedMap(std::move(map)); }
Value::Value(Time time) : kind_(Kind::time) { heap_ = new SharedTime(std::move(time)); }
Value::Value(Function function) : kind_(Kind::function) {
    heap_ = new SharedFunction(std::move(function));
}

// A relaxed increment is enough because the caller already holds a reference that keeps the
// payload alive.
void Value::retain() const noexcept { heap_->refs.fetch_add(1, std::memory_order_relaxed); }

// Only the holder whose decrement takes the count from 1 deletes. acq_rel makes the other holders'
// earlier writes visible before the delete.
void Value::release() noexcept {
    if (heap_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete heap_;
}

// The copy retains other's payload before this Value's old contents are replaced by the move, so
// assigning a Value that shares the same payload cannot free it midway.
Value& Value::operator=(const Value& other) noexcept {
    if (this != &other) {
        Value copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// There is no conversion between kinds: an int64 Value's as_double is 0, and a uint64 one's as_int
// is 0.
bool Value::as_bool() const noexcept { return kind_ == Kind::boolean && b_; }
std::int64_t Value::as_int() const noexcept { return kind_ == Kind::int64 ? i_ : 0; }
std::uint64_t Value::as_uint() const noexcept { return kind_ == Kind::uint64 ? u_ : 0; }
double Value::as_double() const noexcept { return kind_ == Kind::float64 ? d_ : 0; }
std::complex<double> Value::as_complex() const noexcept {
    if (kind_ != Kind::complex128) return {};
    return {c_[0], c_[1]};
}
// Non-text kinds give an empty view. Otherwise the heap_text marker chooses between the shared
// string and the inline bytes.
std::string_view Value::text() const noexcept {
    if (!is_text()) return {};
    if (small_size_ == heap_text) return static_cast<const SharedText*>(heap_)->text;
    return {small_, small_size_};
}
const List& Value::list() const noexcept {
    if (kind_ != Kind::list) return empty_list;
    return static_cast<const SharedList*>(heap_)->list;
}
const Map& Value::map() const noexcept {
    if (kind_ != Kind::map) return empty_map;
    return static_cast<const SharedMap*>(heap_)->map;
}
const Time& Value::time() const noexcept {
    if (kind_ != Kind::time) return empty_time;
    return static_cast<const SharedTime*>(heap_)->time;
}
const Function& Value::function() const noexcept {
    if (kind_ != Kind::function) return empty_function;
    return static_cast<const SharedFunction*>(heap_)->function;
}

// Returns nullptr for a non-map and for a missing key. The pointer stays valid only as long as the
// map's payload does.
const Value* Value::find(std::string_view key) const noexcept {
    if (kind_ != Kind::map) return nullptr;
    const Map& m = static_cast<const SharedMap*>(heap_)->map;
    // A template's data is usually a handful of entries: comparing lengths
    // first rejects most keys without a byte compare, where the tree's
    // ordering compares bytes at every step.
    if (m.size() <= 8) {
        for (const auto& [k, v] : m)
            if (k.size() == key.size() && k == key) return &v;
        return nullptr;
    }
    // Maps with more than 8 entries use the tree's own lookup.
    auto it = m.find(key);
    return it == m.end() ? nullptr : &it->second;
}

// NaN counts as true, since it compares unequal to 0. A complex value is true when either part is
// non-zero, and a time is always true.
bool Value::truth() const noexcept {
    switch (kind_) {
        case Kind::nil:
            return false;
        case Kind::boolean:
            return b_;
        case Kind::int64:
            return i_ != 0;
        case Kind::uint64:
            return u_ != 0;
        case Kind::float64:
            return d_ != 0;
        case Kind::complex128:
            return c_[0] != 0 || c_[1] != 0;
        case Kind::list:
            return !list().empty();
        case Kind::map:
            return !map().empty();
        case Kind::time:
            return true;
        case Kind::function:
            return static_cast<bool>(function());
        default:
            return !text().empty();
    }
}

// Gives a fixed name for each kind; "?" is reached only by a value outside the enumeration.
std::string_view Value::type_name() const noexcept {
    switch (kind_) {
        case Kind::nil:
            return "<nil>";
        case Kind::boolean:
            return "bool";
        case Kind::int64:
            return "int";
        case Kind::uint64:
            return "uint";
        case Kind::float64:
            return "float64";
        case Kind::complex128:
            return "complex128";
        case Kind::string:
            return "string";
        case Kind::html:
            return "template.HTML";
        case Kind::html_attr:
            return "template.HTMLAttr";
        case Kind::js:
            return "template.JS";
        case Kind::js_str:
            return "template.JSStr";
        case Kind::css:
            return "template.CSS";
        case Kind::url:
            return "template.URL";
        case Kind::srcset:
            return "template.Srcset";
        case Kind::list:
            return "[]interface {}";
        case Kind::map:
            return "map[string]interface {}";
        case Kind::time:
            return "time.Time";
        case Kind::function:
            return "func([]interface {}) interface {}";
    }
    return "?";
}

std::string Value::to_string() const {
    std::string out;
    append_to(out);
    return out;
}

// Lists are written space-separated in brackets, "[1 two]". Maps are written as "map[a:1 b:2]" in
// the map's iteration order, with nested values rendered recursively. Text kinds are written raw,
// with no quoting or escaping.
void Value::append_to(std::string& out) const {
    switch (kind_) {
        case Kind::nil:
            out += "<nil>";
            return;
        case Kind::boolean:
            out += b_ ? "true" : "false";
            return;
        case Kind::int64:
            append_int(out, i_);
            return;
        case Kind::uint64:
            append_uint(out, u_);
            return;
        case Kind::float64:
            append_float(out, d_);
            return;
        // (1.5, -2) gives "(1.5-2i)". A negative zero imaginary part has its sign bit set, so no
        // '+' is added and append_float writes "-0", giving "(1-0i)".
        case Kind::complex128: {
            out.push_back('(');
            append_float(out, c_[0]);
            // The imaginary part always shows its sign.
            double im = c_[1];
            // append_float writes NaN without a sign, so the '+' is added here to keep the
            // imaginary part signed.
            if (std::isnan(im))
                out += "+NaN";
            else if (std::isinf(im))
                out += im > 0 ? "+Inf" : "-Inf";
            else {
                if (!std::signbit(im)) out.push_back('+');
                append_float(out, im);
            }
            out += "i)";
            return;
        }
        case Kind::list: {
            out.push_back('[');
            bool first = true;
            for (const Value& v : list()) {
                if (!first) out.push_back(' ');
                first = false;
                v.append_to(out);
            }
            out.push_back(']');
            return;
        }
        case Kind::map: {
            out += "map[";
            bool first = true;
            for (const auto& [k, v] : map()) {
                if (!first) out.push_back(' ');
                first = false;
                out += k;
                out.push_back(':');
                v.append_to(out);
            }
            out.push_back(']');
            return;
        }
        case Kind::time:
            append_time(out, time());
            return;
        case Kind::function:
            out += "<func>";
            return;
        default:
            out += text();
            return;
    }
}

// Kinds must match, so int 1 differs from uint 1, and a string "a" differs from an html "a". Float
// NaN never equals itself, and lists and maps compare element by element through this operator.
bool operator==(const Value& a, const Value& b) noexcept {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case Kind::nil:
            return true;
        case Kind::boolean:
            return a.b_ == b.b_;
        case Kind::int64:
            return a.i_ == b.i_;
        case Kind::uint64:
            return a.u_ == b.u_;
        case Kind::float64:
            return a.d_ == b.d_;
        case Kind::complex128:
            return a.c_[0] == b.c_[0] && a.c_[1] == b.c_[1];
        case Kind::list:
            return a.list() == b.list();
        case Kind::map:
            return a.map() == b.map();
        case Kind::time: {
            const Time& x = a.time();
            const Time& y = b.time();
            // The same instant in two zones or offsets counts as unequal.
            return x.point == y.point && x.offset_seconds == y.offset_seconds && x.zone == y.zone;
        }
        case Kind::function:
            // Functions are equal only when they share one payload: copies of a Value compare
            // equal, but two Values built from the same function separately do not.
            return a.heap_ == b.heap_;
        default:
            return a.text() == b.text();
    }
}

}  // namespace rookery::value
