#pragma once
#include <cstdint>
#include <source_location>

namespace rookery::log {

// The caller's position in the source, for the file-and-line marker.
#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// libstdc++ 12 declares std::source_location only for compilers with
// __builtin_source_location, which clang 14 (the fuzzing build's compiler) lacks.
// The older builtins give the same four facts; as default arguments they are
// evaluated where the outermost call is written, as std::source_location's are.
class SourceLocation {
  public:
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            const char* function = __builtin_FUNCTION(),
                                            std::uint_least32_t line = __builtin_LINE(),
                                            std::uint_least32_t column = __builtin_COLUMN()) noexcept {
        SourceLocation l;
        l.file_ = file;
        l.function_ = function;
        l.line_ = line;
        l.column_ = column;
        return l;
    }
    constexpr SourceLocation() noexcept = default;

    constexpr const char* file_name() const noexcept { return file_; }
    constexpr const char* function_name() const noexcept { return function_; }
    constexpr std::uint_least32_t line() const noexcept { return line_; }
    constexpr std::uint_least32_t column() const noexcept { return column_; }

  private:
    const char* file_ = "";
    const char* function_ = "";
    std::uint_least32_t line_ = 0;
    std::uint_least32_t column_ = 0;
};
#endif

}  // namespace rookery::log
