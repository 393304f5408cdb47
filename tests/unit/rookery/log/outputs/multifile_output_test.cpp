/*
 * Checks MultiFileOutput. It takes JSON options through apply_options, which returns std::nullopt
 * on success or an error text otherwise, and then writes each line to a main file plus one
 * separate file for each level named under "separate". The separate files already exist once
 * apply_options returns, before any write. Each written line becomes a timestamp, one space and
 * the text. Which files get a line depends only on the Level passed with it, not on any tag inside
 * the text. Rotation by "maxlines" applies to the separate files as well as the main one.
 */
#include "rookery/log/outputs/multifile_output.hpp"

#include <gtest/gtest.h>

#include "tests/unit/rookery/log/capture_sink.hpp"
#include "tests/unit/rookery/log/outputs/temp_dir.hpp"

namespace rookery::log::outputs {
namespace {

using testing::lines_of;
using testing::names_in;
using testing::read_file;
using testing::TempDir;

TEST(MultiFileOutput, OptionsThatDoNotApply) {
    // Each case pairs options with the exact error text. A value of the wrong type is refused, and
    // so is a level name in the wrong case: "Error" fails where "error" passes in the next test.
    const std::pair<std::string, std::string> cases[] = {
        {"x", "options are not valid JSON (fault at byte 1)"},
        {"{\"separate\": [\"error\"]}", "jsonconfig must have filename"},
        {"{\"filename\": \"a.log\", \"separate\": \"error\"}",
         "option \"separate\" is not a list of texts"},
        {"{\"filename\": \"a.log\", \"separate\": [3]}",
         "option \"separate\" is not a list of texts"},
        {"{\"filename\": \"a.log\", \"separate\": [\"Error\"]}",
         "option \"separate\" names no level: \"Error\""},
        {"{\"filename\": \"a.log\", \"maxlines\": true}", "option \"maxlines\" is not an integer"},
    };
    for (const auto& [options, error] : cases) {
        SCOPED_TRACE(options);
        // A fresh output for each case, so one refused case cannot leave options behind for the
        // next.
        MultiFileOutput multi;
        EXPECT_EQ(multi.apply_options(options), error);
    }
}

TEST(MultiFileOutput, EachSeparateFileGetsExactlyItsLevel) {
    log::testing::use_utc();
    TempDir dir;
    MultiFileOutput multi;
    // The key is written "Separate" here and still applies, so option names match without regard
    // to case, unlike the level names inside the list.
    ASSERT_EQ(multi.apply_options("{\"filename\": \"" + dir / "app.log" +
                                  "\", \"level\": 4, \"Separate\": [\"error\", \"emergency\", "
                                  "\"debug\"]}"),
              std::nullopt);
    // All four files exist right after apply_options, before anything has been written.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"app.debug.log", "app.emergency.log",
                                                              "app.error.log", "app.log"}));
    const auto at = log::testing::moment(12, 0, 0);
    // The critical line reaches only the main file, since no separate file was asked for that
    // level. The error file never takes it either, because a separate file holds one level
    // exactly.
    multi.write(at, "[E]  an error", Level::error);
    multi.write(at, "[C]  a critical line", Level::critical);
    // The line carries no "[X]" tag, but Level::emergency still routes it to the emergency file,
    // so routing follows the argument, not the text.
    multi.write(at, " an untagged line", Level::emergency);
    multi.write(at, "[D]  a debug line", Level::debug);
    multi.write(at, "[E]  another error", Level::error);
    multi.flush();
    // The debug line is missing here because level 4 holds it back; the other four lines keep
    // their write order.
    EXPECT_EQ(lines_of(read_file(dir / "app.log")),
              (std::vector<std::string>{"2026/12/16 12:00:00.000 [E]  an error",
                                        "2026/12/16 12:00:00.000 [C]  a critical line",
                                        "2026/12/16 12:00:00.000  an untagged line",
                                        "2026/12/16 12:00:00.000 [E]  another error"}));
    EXPECT_EQ(lines_of(read_file(dir / "app.error.log")),
              (std::vector<std::string>{"2026/12/16 12:00:00.000 [E]  an error",
                                        "2026/12/16 12:00:00.000 [E]  another error"}));
    EXPECT_EQ(read_file(dir / "app.emergency.log"), "2026/12/16 12:00:00.000  an untagged line\n");
    // The main file's level does not hold back a separate file's own lines.
    EXPECT_EQ(read_file(dir / "app.debug.log"), "2026/12/16 12:00:00.000 [D]  a debug line\n");
}

TEST(MultiFileOutput, SeparateFilesRotateByTheSameOptions) {
    log::testing::use_utc();
    TempDir dir;
    MultiFileOutput multi;
    ASSERT_EQ(multi.apply_options("{\"filename\": \"" + dir / "app.log" +
                                  "\", \"maxlines\": 2, \"separate\": [\"error\"]}"),
              std::nullopt);
    // Real time rather than a fixed moment, since only counts of files and lines are checked here,
    // not the text.
    const auto at = std::chrono::system_clock::now();
    // With maxlines 2, three error lines fill each file with two lines, rotate it, and leave the
    // third as the only line of a new current file. That gives app.log, app.error.log and one
    // rotated file for each: four names.
    for (int i = 0; i < 3; ++i) multi.write(at, "[E]  e", Level::error);
    multi.flush();
    EXPECT_EQ(names_in(dir.path()).size(), 4u);
    EXPECT_EQ(lines_of(read_file(dir / "app.error.log")).size(), 1u);
    EXPECT_EQ(lines_of(read_file(dir / "app.log")).size(), 1u);
}

}  // namespace
}  // namespace rookery::log::outputs
