/*
 * Checks ConsoleOutput, which prefixes each line with a 24-byte time header, colours only the
 * level tag when colour is on, drops lines above its level and hands each line to its sink in one
 * call. The fixture pins the time zone to UTC in SetUp so the header built from moment() is fixed,
 * and it captures writes in a CaptureSink. The last test uses an FdSink over a pipe instead.
 */
#include "rookery/log/console_output.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/unit/rookery/log/capture_sink.hpp"

namespace rookery::log {
namespace {

using namespace std::chrono;
using testing::CaptureSink;
using testing::moment;

class ConsoleOutputTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::use_utc(); }
    CaptureSink sink;
    ConsoleOutput console{sink};
};

TEST_F(ConsoleOutputTest, TagColouredAndLineWrittenWhole) {
    // write returns no error here. The header is the date, a space, the time 05:33:43.123 and
    // another space, 24 bytes in all. The tag is wrapped in the bold colour sequence and the
    // reset.
    EXPECT_EQ(console.write(moment(5, 33, 43, milliseconds(123)),
                            "[I]  http server Running on http://:8080", Level::info),
              std::nullopt);
    ASSERT_EQ(sink.writes.size(), 1u);
    EXPECT_EQ(sink.writes[0],
              "2026/12/16 05:33:43.123 \x1b[1;34m[I]\x1b[0m  http server Running on "
              "http://:8080\n");
}

TEST_F(ConsoleOutputTest, EveryLevelHasItsColour) {
    const std::pair<Level, const char*> cases[] = {
        {Level::emergency, "\x1b[1;37m[M]"}, {Level::alert, "\x1b[1;36m[A]"},
        {Level::critical, "\x1b[1;35m[C]"},  {Level::error, "\x1b[1;31m[E]"},
        {Level::warning, "\x1b[1;33m[W]"},   {Level::notice, "\x1b[1;32m[N]"},
        {Level::info, "\x1b[1;34m[I]"},      {Level::debug, "\x1b[1;44m[D]"},
    };
    for (const auto& [level, coloured] : cases) {
        // Skipping the first four bytes (the escape, the bracket, the 1 and the semicolon) leaves
        // a short trace such as 37m[M].
        SCOPED_TRACE(coloured + 4);
        sink.writes.clear();
        const std::string tag(level_info(level).tag);
        console.write(moment(0, 0, 0), tag + "  m", level);
        EXPECT_EQ(testing::after_header(sink.writes.at(0)), std::string(coloured) + "\x1b[0m  m\n");
    }
}

TEST_F(ConsoleOutputTest, UntaggedLineColoursOnlyTheFirstEmergencyTag) {
    // A line passed at emergency is searched for the emergency tag, and only its first occurrence
    // is coloured. Text without the tag passes through unchanged, percent signs included.
    console.write(moment(0, 0, 0), " [HTTP] a [M] b [M]", Level::emergency);
    EXPECT_EQ(testing::after_header(sink.writes.at(0)), " [HTTP] a \x1b[1;37m[M]\x1b[0m b [M]\n");
    sink.writes.clear();
    console.write(moment(0, 0, 0), " [HTTP] 100% plain", Level::emergency);
    EXPECT_EQ(testing::after_header(sink.writes.at(0)), " [HTTP] 100% plain\n");
}

TEST_F(ConsoleOutputTest, OptionsColourAndLevel) {
    // Option names match regardless of case, and unknown ones are ignored. Level 3 keeps error and
    // drops warning and debug. The untagged line at emergency passes, and with colour off it
    // carries no escape bytes.
    EXPECT_EQ(console.apply_options("{\"Color\": false, \"LEVEL\": 3, \"other\": []}"),
              std::nullopt);
    EXPECT_FALSE(console.colour());
    EXPECT_EQ(console.level(), 3);
    console.write(moment(0, 0, 0), "[E]  kept", Level::error);
    console.write(moment(0, 0, 0), "[W]  dropped", Level::warning);
    console.write(moment(0, 0, 0), "[D]  dropped", Level::debug);
    console.write(moment(0, 0, 0), " [HTTP] untagged", Level::emergency);
    ASSERT_EQ(sink.writes.size(), 2u);
    EXPECT_EQ(testing::after_header(sink.writes[0]), "[E]  kept\n");
    EXPECT_EQ(testing::after_header(sink.writes[1]), " [HTTP] untagged\n");
}

TEST_F(ConsoleOutputTest, EmptyOptionsKeepTheDefaults) {
    EXPECT_EQ(console.apply_options(""), std::nullopt);
    EXPECT_EQ(console.apply_options("{}"), std::nullopt);
    EXPECT_TRUE(console.colour());
    EXPECT_EQ(console.level(), 7);
}

TEST_F(ConsoleOutputTest, OptionsThatDoNotApply) {
    const std::pair<const char*, const char*> cases[] = {
        {"x", "options are not valid JSON: x"},
        {"[1]", "options are not a JSON object: [1]"},
        {"\"text\"", "options are not a JSON object: \"text\""},
        {"{\"level\": \"3\"}", "option \"level\" is not an integer"},
        {"{\"level\": 2.5}", "option \"level\" is not an integer"},
        {"{\"level\": 18446744073709551615}", "option \"level\" is out of range"},
        {"{\"color\": 1}", "option \"color\" is not a boolean"},
    };
    for (const auto& [options, error] : cases) {
        SCOPED_TRACE(options);
        // Malformed text is echoed in the error. The last value is the largest unsigned 64-bit
        // number and is refused as out of range rather than as not an integer.
        EXPECT_EQ(console.apply_options(options), error);
    }
    // A failed text changes nothing, not even the options before the fault.
    EXPECT_EQ(console.apply_options("{\"level\": 1, \"color\": 1}"),
              "option \"color\" is not a boolean");
    EXPECT_EQ(console.level(), 7);
}

TEST(FdSink, OneWritePerLine) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    FdSink sink(fds[1]);
    ConsoleOutput console(sink);
    console.write(moment(0, 0, 0), "[I]  one", Level::info);
    console.write(moment(0, 0, 0), "[I]  two", Level::info);
    ::close(fds[1]);
    std::string got;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) got.append(buffer, n);
    ::close(fds[0]);
    // After the write end is closed, read returns 0 at the end of the data. Each line is 24 header
    // bytes plus 20 body bytes: 7 for the colour sequence, 3 for the tag, 4 for the reset, 5 for
    // the text and 1 for the line feed. Two lines therefore make 88.
    ASSERT_EQ(got.size(), 2 * (24 + 20));
    EXPECT_EQ(got.substr(24, 20), "\x1b[1;34m[I]\x1b[0m  one\n");
    // The second body starts after the whole first line of 44 bytes and after its own 24-byte
    // header.
    EXPECT_EQ(got.substr(44 + 24), "\x1b[1;34m[I]\x1b[0m  two\n");
}

}  // namespace
}  // namespace rookery::log
