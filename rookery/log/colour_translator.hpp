#pragma once
#include <span>
#include <string>
#include <string_view>

namespace rookery::log {

// What a console that has text attributes instead of escape sequences offers:
// plain bytes, and the parameters of a select-graphic-rendition sequence
// ("1;34" arrives as {1, 34}; an empty parameter counts as 0).
class ConsoleAttributes {
  public:
    virtual ~ConsoleAttributes() = default;
    virtual void write_text(std::string_view bytes) = 0;
    virtual void set_graphic_rendition(std::span<const int> parameters) = 0;
};

// Takes ANSI escape sequences of the form ESC "[" (digits and ";")* final
// out of a byte stream: a final "m" turns into set_graphic_rendition(), any
// other final character drops the sequence. Every other byte passes to
// write_text() unchanged, in order. A sequence split between two write() calls
// is recognised all the same. One translator per console; not thread-safe
// (the console output's lock serializes it).
class ColourTranslator {
  public:
    explicit ColourTranslator(ConsoleAttributes& console) : console_(console) {}
    void write(std::string_view bytes);

  private:
    enum class State { text, escape, parameters };

    ConsoleAttributes& console_;
    State state_ = State::text;
    std::string pending_;  // the bytes of the sequence read so far
};

}  // namespace rookery::log
