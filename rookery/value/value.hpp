#pragma once
#include <chrono>
#include <complex>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rookery::value {

class Value;

namespace detail {
struct Shared;  // reference-counted payload of long texts, lists, maps, times, functions
}

// A list of values, printed as "[a b c]".
using List = std::vector<Value>;
// A map with text keys, iterated (and printed) in key order: "map[a:1 b:2]".
// std::less<> lets callers look keys up by std::string_view without a copy.
using Map = std::map<std::string, Value, std::less<>>;
// A callable value: takes the arguments, returns the result or throws an
// exception whose what() is the failure's text.
using Function = std::function<Value(std::span<const Value>)>;

// A point in time with the zone it is shown in.
struct Time {
    std::chrono::system_clock::time_point point;
    std::int32_t offset_seconds = 0;  // east of UTC
    std::string zone = "UTC";         // abbreviation, e.g. "CET"
};

// What a Value holds. The text kinds (string and the safe-content kinds) all
// carry text; the content kinds tell the escaper that the text is already safe
// where that kind of content stands.
enum class Kind : std::uint8_t {
    nil,  // no value
    boolean,
    int64,
    uint64,
    float64,
    complex128,
    string,
    html,       // a fragment of HTML, inserted into element text as it is
    html_attr,  // attributes of an element, e.g. dir="ltr"
    js,         // a JavaScript expression
    js_str,     // text to stand inside a JavaScript string literal
    css,        // a CSS stylesheet, rule or value
    url,        // a URL or part of one
    srcset,     // a srcset attribute value
    list,
    map,
    time,
    function,
};

// A dynamic value, as the template engine, the logger and the data map pass
// them around. Copying is cheap: numbers and texts of up to 23 bytes live
// inside the value; longer texts, lists, maps, times and functions are
// immutable and shared by reference count (safe to copy and read from many
// threads at once). A Value never changes after construction except by
// assignment.
class Value {
  public:
    Value() noexcept : kind_(Kind::nil) {}
    static Value nil() noexcept { return Value(); }

    Value(bool b) noexcept : kind_(Kind::boolean) { b_ = b; }
    template <std::integral T>
    requires(!std::same_as<T, bool>) Value(T n)
    noexcept {
        if constexpr (std::is_signed_v<T>) {
            kind_ = Kind::int64;
            i_ = static_cast<std::int64_t>(n);
        } else {
            kind_ = Kind::uint64;
            u_ = static_cast<std::uint64_t>(n);
        }
    }
    Value(double d) noexcept : kind_(Kind::float64) { d_ = d; }
    Value(float f) noexcept : Value(static_cast<double>(f)) {}
    Value(std::complex<double> c) noexcept;
    Value(std::string_view text) : Value(Kind::string, text) {}
    Value(const std::string& text) : Value(Kind::string, std::string_view(text)) {}
    Value(std::string&& text);
    Value(const char* text) : Value(Kind::string, std::string_view(text)) {}
    Value(List list);
    Value(Map map);
    Value(Time time);
    Value(Function function);

    // A text of the given text kind (string or a safe-content kind; any other
    // kind gives a string).
    static Value content(Kind kind, std::string_view text) { return Value(kind, text); }
    static Value html(std::string_view text) { return Value(Kind::html, text); }

    // Copies, moves and destruction are inline: the engine makes many of them
    // per action, and only shared payloads need the out-of-line reference count.
    Value(const Value& other) noexcept : small_size_(other.small_size_), kind_(other.kind_) {
        std::memcpy(small_, other.small_, sizeof small_);
        if (on_heap()) retain();
    }
    Value(Value&& other) noexcept : small_size_(other.small_size_), kind_(other.kind_) {
        std::memcpy(small_, other.small_, sizeof small_);
        other.kind_ = Kind::nil;
        other.small_size_ = 0;
    }
    Value& operator=(const Value& other) noexcept;
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            if (on_heap()) release();
            std::memcpy(small_, other.small_, sizeof small_);
            small_size_ = other.small_size_;
            kind_ = other.kind_;
            other.kind_ = Kind::nil;
            other.small_size_ = 0;
        }
        return *this;
    }
    ~Value() {
        if (on_heap()) release();
    }

    Kind kind() const noexcept { return kind_; }
    bool is_nil() const noexcept { return kind_ == Kind::nil; }
    // Reports whether the value carries text: a string or a safe-content kind.
    bool is_text() const noexcept { return kind_ >= Kind::string && kind_ <= Kind::srcset; }
    // Reports whether the value holds a reference-counted payload (a long
    // text, list, map, time or function) rather than living inline.
    bool shares_storage() const noexcept { return on_heap(); }
    // Reports whether the value is a signed or unsigned integer.
    bool is_integer() const noexcept { return kind_ == Kind::int64 || kind_ == Kind::uint64; }

    // Accessors. Each gives the empty or zero value of its type when the kind
    // differs (0, false, "", an empty list, map or function, the zero time).
    bool as_bool() const noexcept;
    std::int64_t as_int() const noexcept;
    std::uint64_t as_uint() const noexcept;
    double as_double() const noexcept;
    std::complex<double> as_complex() const noexcept;
    std::string_view text() const noexcept;  // any text kind
    const List& list() const noexcept;
    const Map& map() const noexcept;
    const Time& time() const noexcept;
    const Function& function() const noexcept;

    // The entry of a map under key, or nullptr when absent or not a map.
    const Value* find(std::string_view key) const noexcept;

    // Reports whether the value counts as true in a template condition:
    // false for nil, false, zero numbers and empty texts, lists and maps.
    bool truth() const noexcept;

    // The type name that formatting error texts show: "int", "uint",
    // "float64", "string", "template.HTML", "[]interface {}", ...
    std::string_view type_name() const noexcept;

    // The default text form: "<nil>", "true", "42", "3.5", "1e+06", text as
    // itself, "[1 2 3]", "map[a:1 b:2]", "2006-01-02 15:04:05 +0000 UTC".
    std::string to_string() const;
    void append_to(std::string& out) const;

    // Deep equality: same kind and same contents (functions equal only to
    // themselves by identity).
    friend bool operator==(const Value& a, const Value& b) noexcept;

  private:
    Value(Kind kind, std::string_view text);
    bool on_heap() const noexcept {
        if (is_text()) return small_size_ == heap_text;
        return kind_ >= Kind::list;
    }
    void retain() const noexcept;  // one more reference to heap_
    void release() noexcept;       // one fewer; frees heap_ after the last

    union {
        bool b_;
        std::int64_t i_;
        std::uint64_t u_;
        double d_;
        double c_[2];
        // Zeroed first, so that the whole-union copies above never read
        // indeterminate bytes of a value that uses fewer of them.
        char small_[24] = {};
        detail::Shared* heap_;
    };
    std::uint8_t small_size_ = 0;  // inline text length, or heap_text for a shared one
    Kind kind_;
    static constexpr std::uint8_t heap_text = 0xff;
};

// Appends d in its default text form: the shortest digits that read back as d,
// in exponent form when the decimal exponent is below -4 or at least 6
// ("1e+06", "1.5e-05", "123456", "0.001"), "+Inf", "-Inf" and "NaN".
void append_float(std::string& out, double d);

}  // namespace rookery::value
