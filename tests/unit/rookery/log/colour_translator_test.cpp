/*
 * Feeds text through a ColourTranslator over a recording console and checks which pieces arrive as
 * text and which become graphic-rendition calls. The cases show that ESC [ parameters m turns into
 * an SGR event, other complete sequences vanish, and text around a dropped sequence merges into
 * one chunk.
 */
#include "rookery/log/colour_translator.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rookery::log {
namespace {

// Records what reaches the console as "text:<bytes>" and "sgr:<params>".
class RecordingConsole : public ConsoleAttributes {
  public:
    // Empty chunks are skipped so the expectations do not depend on whether the translator passes
    // empty text.
    void write_text(std::string_view bytes) override {
        if (!bytes.empty()) events.push_back("text:" + std::string(bytes));
    }
    void set_graphic_rendition(std::span<const int> parameters) override {
        std::string e = "sgr:";
        for (std::size_t i = 0; i < parameters.size(); ++i)
            e += (i ? "," : "") + std::to_string(parameters[i]);
        events.push_back(e);
    }
    std::vector<std::string> events;
};

// One translator takes every write in turn, so a sequence begun in one write can finish in a later
// one.
std::vector<std::string> translate(std::initializer_list<std::string_view> writes) {
    RecordingConsole console;
    ColourTranslator translator(console);
    for (const auto w : writes) translator.write(w);
    return console.events;
}

using Events = std::vector<std::string>;

TEST(ColourTranslator, SequencesBecomeAttributesOrAreDropped) {
    struct Case {
        const char* name;
        std::initializer_list<std::string_view> writes;
        Events expected;
    };
    // Empty parameters read as 0. A second ESC turns the first into text. A character that is
    // neither a digit nor ';' ends the sequence, and both the sequence and that character are
    // dropped, so "\x1b[1xq" leaves only q.
    const Case cases[] = {
        {"no escapes", {"plain line\n"}, {"text:plain line\n"}},
        {"level tag",
         {"05:33:43.123 \x1b[1;34m[I]\x1b[0m  hi\n"},
         {"text:05:33:43.123 ", "sgr:1,34", "text:[I]", "sgr:0", "text:  hi\n"}},
        {"empty parameters reset", {"\x1b[mx"}, {"sgr:0", "text:x"}},
        {"empty parameter between", {"\x1b[1;;4m"}, {"sgr:1,0,4"}},
        {"other final character dropped", {"a\x1b[2Jb\x1b[10;20Hc"}, {"text:abc"}},
        {"ESC not followed by [ is text", {"a\x1b]b"}, {"text:a\x1b]b"}},
        {"ESC ESC [ m", {"\x1b\x1b[1m!"}, {"text:\x1b", "sgr:1", "text:!"}},
        {"sequence split across writes",
         {"a\x1b", "[1", ";3", "3mb"},
         {"text:a", "sgr:1,33", "text:b"}},
        {"non-digit ends the parameters", {"\x1b[1xq"}, {"text:q"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(translate(c.writes), c.expected);
    }
}

}  // namespace
}  // namespace rookery::log
