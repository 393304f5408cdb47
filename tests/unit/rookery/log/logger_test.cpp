/*
 * Tests Logger: how it gets outputs lazily, through add_output or through reset, how it formats
 * tagged and untagged lines, and how it reports outputs that fail. The fixture calls
 * start_logging, routes the console to a CaptureSink and detaches it in TearDown; bodies() strips
 * the time header from each captured write. Outputs are built by name from the output_kinds()
 * registry. A Logger attaches one default console on its first line only while nothing has set it
 * up. The later tests use the process logger() and its level functions, resetting it to a known
 * console first.
 */
#include "rookery/log/logger.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "rookery/log/output_kinds.hpp"
#include "tests/unit/rookery/log/capture_sink.hpp"

namespace rookery::log {
namespace {

using testing::after_header;
using testing::CaptureSink;

// An output that refuses every line, to show how the logger reports it.
class FailingOutput : public Output {
  public:
    std::optional<std::string> apply_options(std::string_view) override { return std::nullopt; }
    // write always returns the text disk full, which the logger prints after the kind name.
    std::optional<std::string> write(std::chrono::system_clock::time_point, std::string_view,
                                     Level) override {
        return "disk full";
    }
    void flush() override {}
    void close() override {}
};

class LoggerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        start_logging();
        set_console_sink(&sink);
    }
    // Passing nullptr detaches the console from this fixture's CaptureSink before the fixture is
    // destroyed.
    void TearDown() override { set_console_sink(nullptr); }

    std::vector<std::string> bodies() const {
        std::vector<std::string> out;
        for (const auto& w : sink.writes) out.emplace_back(after_header(w));
        return out;
    }

    CaptureSink sink;
};

TEST_F(LoggerTest, KindsRegisteredInOrder) {
    // The expected list is in alphabetical order.
    EXPECT_EQ(output_kinds().names(),
              (std::vector<std::string>{"conn", "console", "file", "jianliao", "multifile", "slack",
                                        "smtp"}));
}

TEST_F(LoggerTest, FirstLineAttachesOneConsoleWithoutMarker) {
    Logger log;
    EXPECT_TRUE(log.output_kinds().empty());
    log.write_tagged(Level::info, std::source_location::current(), "one");
    log.write_tagged(Level::error, std::source_location::current(), "two");
    // Two lines still give only one console, because it is attached on the first line and then
    // reused. Since it came without add_output, the logger does not count as set up.
    EXPECT_EQ(log.output_kinds(), std::vector<std::string>{"console"});
    EXPECT_FALSE(log.is_set_up());
    EXPECT_EQ(bodies(), (std::vector<std::string>{"\x1b[1;34m[I]\x1b[0m  one\n",
                                                  "\x1b[1;31m[E]\x1b[0m  two\n"}));
}

TEST_F(LoggerTest, LinesFromManyThreadsStayWholeAndOneConsoleIsAttached) {
    Logger log;
    constexpr int threads = 8;
    constexpr int lines = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        // Eight threads each write 200 lines at once. The checks are that the lazy attach happens
        // only once and that no captured write mixes two lines.
        writers.emplace_back([&log, t] {
            const std::string message = "thread " + std::to_string(t) + " " + std::string(50, 'x');
            for (int i = 0; i < lines; ++i)
                log.write_tagged(Level::info, std::source_location::current(), message);
        });
    }
    for (auto& w : writers) w.join();
    EXPECT_EQ(log.output_kinds(), std::vector<std::string>{"console"});
    ASSERT_EQ(sink.writes.size(), static_cast<std::size_t>(threads * lines));
    for (const auto& body : bodies()) {
        ASSERT_TRUE(body.starts_with("\x1b[1;34m[I]\x1b[0m  thread ")) << body;
        ASSERT_TRUE(body.ends_with(std::string(50, 'x') + "\n")) << body;
    }
}

TEST_F(LoggerTest, AddOutputErrors) {
    Logger log;
    EXPECT_EQ(log.add_output("console"), std::nullopt);
    EXPECT_TRUE(log.is_set_up());
    // A second console is refused whatever its options, because that kind is already present.
    EXPECT_EQ(log.add_output("console", ""),
              "logs: duplicate adaptername \"console\" (you have set this logger before)");
    // The name is quoted in the error, and its inner quote and line feed appear as backslash
    // sequences.
    EXPECT_EQ(log.add_output("no\"such\n"),
              "logs: unknown adaptername \"no\\\"such\\n\" (forgotten Register?)");
    // Known by name, but the outputs library that makes them is not registered here.
    for (const char* kind : {"conn", "file", "jianliao", "multifile", "slack", "smtp"}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(log.add_output(kind, "{\"filename\":\"x.log\"}"),
                  "logs: unknown adaptername \"" + std::string(kind) + "\" (forgotten Register?)");
    }
    EXPECT_EQ(log.output_kinds(), std::vector<std::string>{"console"});
}

TEST_F(LoggerTest, OptionsFailureIsWrittenToStandardErrorAndReturned) {
    Logger log;
    ::testing::internal::CaptureStderr();
    // The options failure is returned and also printed on standard error, behind the method's
    // qualified name.
    EXPECT_EQ(log.add_output("console", "[]"), "options are not a JSON object: []");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "rookery::log::Logger::add_output: options are not a JSON object: []\n");
    EXPECT_TRUE(log.output_kinds().empty());
    // The flag is set although nothing was added: the line goes nowhere.
    log.write_tagged(Level::critical, std::source_location::current(), "lost");
    EXPECT_TRUE(sink.writes.empty());
}

TEST_F(LoggerTest, FirstAddOutputDropsTheLazilyAttachedConsole) {
    Logger log;
    log.write_tagged(Level::info, std::source_location::current(), "lazy");
    // The first add_output replaces the console attached by the earlier line, so the next line
    // comes out without colour.
    EXPECT_EQ(log.add_output("console", "{\"color\":false}"), std::nullopt);
    log.write_tagged(Level::info, std::source_location::current(), "plain");
    EXPECT_EQ(bodies().back(), "[I]  plain\n");
}

TEST_F(LoggerTest, ResetSwitchesMarkerAndRebuildsOutputs) {
    Logger log;
    log.write_tagged(Level::info, std::source_location::current(), "before");
    // reset builds outputs from kind and options pairs and returns the failures, so an empty
    // result means every entry applied. The second argument turns on the file and line marker.
    EXPECT_TRUE(log.reset({{"console", ""}}, true).empty());
    EXPECT_TRUE(log.file_line_marker());
    const auto where = std::source_location::current();
    log.write_tagged(Level::warning, where, "msg");
    log.write_untagged("[HTTP] raw", where);
    // The marker is the source file's base name and the caller's line, in brackets. A tagged line
    // puts it between the tag and the two spaces; an untagged line puts it at the start.
    // bodies()[0] is the line written before reset through the lazy console.
    const std::string marker = "[logger_test.cpp:" + std::to_string(where.line()) + "]";
    EXPECT_EQ(bodies()[1], "\x1b[1;33m[W]\x1b[0m " + marker + "  msg\n");
    EXPECT_EQ(bodies()[2], marker + "  [HTTP] raw\n");

    // A second reset replaces the outputs and turns the marker off again.
    EXPECT_TRUE(log.reset({{"console", "{\"color\": false}"}}, false).empty());
    log.write_tagged(Level::warning, where, "msg");
    EXPECT_EQ(bodies()[3], "[W]  msg\n");
}

TEST_F(LoggerTest, ResetReportsFailuresAndKeepsTheOthers) {
    Logger log;
    // The failures come back with file before nosuch, not in the order given, each with its kind,
    // options and error. The console entry still applies.
    const auto failures = log.reset({{"console", ""}, {"nosuch", ""}, {"file", "X"}}, true);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].kind, "file");
    EXPECT_EQ(failures[0].options, "X");
    EXPECT_EQ(failures[0].error, "logs: unknown adaptername \"file\" (forgotten Register?)");
    EXPECT_EQ(failures[1].kind, "nosuch");
    EXPECT_EQ(failures[1].error, "logs: unknown adaptername \"nosuch\" (forgotten Register?)");
    EXPECT_EQ(log.output_kinds(), std::vector<std::string>{"console"});
}

TEST_F(LoggerTest, ResetWithoutEntriesKeepsTheLazyConsole) {
    Logger log;
    // A reset with no entries does not count as setting up, so the lazy console is still attached
    // on the next line.
    EXPECT_TRUE(log.reset({}, true).empty());
    EXPECT_FALSE(log.is_set_up());
    log.write_tagged(Level::info, std::source_location::current(), "still written");
    EXPECT_EQ(sink.writes.size(), 1u);
    EXPECT_EQ(log.output_kinds(), std::vector<std::string>{"console"});
}

TEST_F(LoggerTest, ResetWhoseEntriesAllFailLeavesNoOutput) {
    Logger log;
    // Here an entry was given, so the logger counts as set up although none applied. No lazy
    // console is added, and both kinds of line vanish.
    EXPECT_EQ(log.reset({{"nosuch", ""}}, true).size(), 1u);
    log.write_tagged(Level::critical, std::source_location::current(), "dropped");
    log.write_untagged("dropped", std::source_location::current());
    EXPECT_TRUE(sink.writes.empty());
}

TEST_F(LoggerTest, OutputThatFailsToWriteIsReported) {
    // Registers a kind named failing in output_kinds() so that add_output can build a
    // FailingOutput by name.
    output_kinds().add("failing", [] { return std::make_unique<FailingOutput>(); });
    Logger log;
    ASSERT_EQ(log.add_output("failing"), std::nullopt);
    ASSERT_EQ(log.add_output("console"), std::nullopt);
    ::testing::internal::CaptureStderr();
    log.write_tagged(Level::info, std::source_location::current(), "x");
    // The failing output costs one standard-error line naming the kind and its error, and the line
    // still reaches the console after it.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "unable to WriteMsg to adapter:failing,error:disk full\n");
    EXPECT_EQ(sink.writes.size(), 1u) << "the other outputs still get the line";
}

TEST_F(LoggerTest, LevelOperationsOfTheProcessLogger) {
    // Resetting the process logger to a coloured console without marker fixes the expected bodies
    // below.
    logger().reset({{"console", ""}}, false);
    // The level functions take printf-like text. Verbs consume arguments, %% becomes one percent
    // sign, and arguments left over are appended after spaces. A lone percent sign stays, %q
    // quotes its argument, an exception prints its message, and trace uses the debug tag.
    critical("a %d b", 5);
    error("text without percent", "x", 2);
    warning("100%% sure", "x");
    info("http server Running on http://%s", ":8080");
    debug("%");
    trace("template %q missing", "index.tpl");
    critical(std::runtime_error("boom"));
    EXPECT_EQ(bodies(), (std::vector<std::string>{
                            "\x1b[1;35m[C]\x1b[0m  a 5 b\n",
                            "\x1b[1;31m[E]\x1b[0m  text without percent x 2\n",
                            "\x1b[1;33m[W]\x1b[0m  100% sure x\n",
                            "\x1b[1;34m[I]\x1b[0m  http server Running on http://:8080\n",
                            "\x1b[1;44m[D]\x1b[0m  %\n",
                            "\x1b[1;44m[D]\x1b[0m  template \"index.tpl\" missing\n",
                            "\x1b[1;35m[C]\x1b[0m  boom\n",
                        }));
}

TEST_F(LoggerTest, MarkerShowsTheCallersLine) {
    logger().reset({{"console", "{\"color\":false}"}}, true);
    // The info call on the next line is the one whose line number must appear in the marker, so
    // the line is the caller's and not one inside the logger.
    const int line = __LINE__ + 1;
    info("here");
    EXPECT_EQ(bodies().back(), "[I] [logger_test.cpp:" + std::to_string(line) + "]  here\n");
    // Resetting without the marker keeps the later tests' expected bodies as written.
    logger().reset({{"console", ""}}, false);
}

TEST_F(LoggerTest, HttpServerErrorLines) {
    logger().reset({{"console", ""}}, false);
    const std::pair<const char*, const char*> cases[] = {
        {"accept: too many open files\n", " [HTTP] accept: too many open files\n"},
        {"no line feed", " [HTTP] no line feed\n"},
        {"two line feeds\n\n", " [HTTP] two line feeds\n\n"},
        {"first\nsecond", " [HTTP] first\nsecond\n"},
        {"100% %d kept", " [HTTP] 100% %d kept\n"},
        {"", " [HTTP] \n"},
    };
    for (const auto& [message, line] : cases) {
        SCOPED_TRACE(message);
        sink.writes.clear();
        http_error(message);
        ASSERT_EQ(sink.writes.size(), 1u);
        EXPECT_EQ(after_header(sink.writes[0]), line);
    }
}

}  // namespace
}  // namespace rookery::log
