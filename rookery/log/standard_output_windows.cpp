// Standard output on Windows: a console is given the colours either through its own
// virtual-terminal processing or, where it has none (consoles before Windows 10), through
// the colour translator and the console's text attributes. Anything else (a file, a
// pipe) receives every byte unchanged.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "rookery/log/colour_translator.hpp"
#include "rookery/log/console_attributes.hpp"
#include "rookery/log/console_output.hpp"

namespace rookery::log {
namespace {

// The console takes UTF-16; the lines are UTF-8.
void write_console(HANDLE console, std::string_view bytes) {
    if (bytes.empty()) return;
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return;  // the console output never fails; the line is lost
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
    DWORD written = 0;
    WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

class ConsoleSink : public LineSink, private ConsoleAttributes {
  public:
    ConsoleSink() : out_(GetStdHandle(STD_OUTPUT_HANDLE)) {
        DWORD mode = 0;
        is_console_ =
            out_ != INVALID_HANDLE_VALUE && out_ != nullptr && GetConsoleMode(out_, &mode);
        if (!is_console_) {
            // The C runtime's text mode would turn each LF into CR LF.
            _setmode(_fileno(stdout), _O_BINARY);
            return;
        }
        has_vt_ = SetConsoleMode(out_, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (GetConsoleScreenBufferInfo(out_, &info)) original_ = current_ = info.wAttributes;
    }

    void write_line(std::string_view bytes) override {
        if (!is_console_) {
            DWORD written = 0;
            WriteFile(out_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        } else if (has_vt_) {
            write_console(out_, bytes);
        } else {
            translator_.write(bytes);
        }
    }

  private:
    void write_text(std::string_view bytes) override { write_console(out_, bytes); }

    void set_graphic_rendition(std::span<const int> parameters) override {
        current_ = apply_graphic_rendition(current_, original_, parameters);
        SetConsoleTextAttribute(out_, current_);
    }

    HANDLE out_;
    bool is_console_ = false;
    bool has_vt_ = false;
    std::uint16_t original_ = console_attribute::foreground_red |
                              console_attribute::foreground_green |
                              console_attribute::foreground_blue;
    std::uint16_t current_ = original_;
    ColourTranslator translator_{*this};
};

}  // namespace

LineSink& standard_output_sink() {
    static ConsoleSink sink;
    return sink;
}

}  // namespace rookery::log
