/*
 * Tests FileOutput, which appends header-stamped lines to the file named by the filename option,
 * creating missing directories, and rotates that file to numbered names by line count, size, day
 * or hour. apply_options opens the file at once, and write checks the limits and the period before
 * each line. A background task also rotates at the period's end. A Clock passed to the constructor
 * supplies the current time for rotation names and timers, and OffsetClock shifts the real clock
 * to a chosen moment. Rotation also deletes this output's own rotated files older than maxdays or
 * maxhours.
 */
#include "rookery/log/outputs/file_output.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <utime.h>

#include <functional>
#include <set>
#include <thread>

#include "tests/unit/rookery/log/capture_sink.hpp"
#include "tests/unit/rookery/log/outputs/temp_dir.hpp"

namespace rookery::log::outputs {
namespace {

using namespace std::chrono_literals;
using testing::lines_of;
using testing::names_in;
using testing::read_file;
using testing::TempDir;
using Moment = std::chrono::system_clock::time_point;

// The system clock moved so that it reads `fake` now.
class OffsetClock : public Clock {
  public:
    // The offset is taken once, at construction, so the fake time then runs forward at real speed.
    // This lets a test start shortly before a boundary and wait for it.
    explicit OffsetClock(Moment fake) : offset_(fake - std::chrono::system_clock::now()) {}
    Moment now() const override { return std::chrono::system_clock::now() + offset_; }

  private:
    std::chrono::system_clock::duration offset_;
};

// Polls every 20 milliseconds and gives up after five seconds of steady time. It returns false so
// the caller's ASSERT fails instead of hanging.
bool wait_until(const std::function<bool()>& pred) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

unsigned mode_of(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // The mask drops the file type, so only the permission, setuid, setgid and sticky bits are
    // compared. A failed stat leaves info zeroed and gives 0.
    return info.st_mode & 07777;
}

std::string options_for(const std::string& filename, const std::string& more = "") {
    // more is inserted raw, so it must hold complete JSON members.
    return "{\"filename\":\"" + filename + "\"" + (more.empty() ? "" : "," + more) + "}";
}

class FileOutputTest : public ::testing::Test {
  protected:
    void SetUp() override { log::testing::use_utc(); }
    TempDir dir;
};

TEST_F(FileOutputTest, OptionsThatDoNotApply) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "options are not valid JSON (fault at byte 1)"},
        {"{\"filename\": \"a.log\"", "options are not valid JSON (fault at byte 21)"},
        {"[]", "options are not a JSON object"},
        {"{}", "jsonconfig must have filename"},
        {"{\"filename\": \"\"}", "jsonconfig must have filename"},
        {"{\"filename\": 5}", "option \"filename\" is not a text"},
        {options_for("a.log", "\"MaxLines\": \"10\""), "option \"maxlines\" is not an integer"},
        {options_for("a.log", "\"maxsize\": 1.5"), "option \"maxsize\" is not an integer"},
        {options_for("a.log", "\"daily\": 1"), "option \"daily\" is not a boolean"},
        {options_for("a.log", "\"Hourly\": \"true\""), "option \"hourly\" is not a boolean"},
        {options_for("a.log", "\"rotate\": null"), "option \"rotate\" is not a boolean"},
        {options_for("a.log", "\"perm\": 660"), "option \"perm\" is not a text"},
        {options_for("a.log", "\"perm\": \"0968\""), "option \"perm\" is not an octal file mode"},
        {options_for("a.log", "\"rotateperm\": \"rw\""),
         "option \"rotateperm\" is not an octal file mode"},
        {options_for("a.log", "\"maxfiles\": 0"), "option \"maxfiles\" is not between 1 and 999"},
        {options_for("a.log", "\"maxfiles\": 1000"),
         "option \"maxfiles\" is not between 1 and 999"},
        {options_for("a.log", "\"level\": 18446744073709551615"),
         "option \"level\" is out of range"},
    };
    // Errors give option names in lower case whatever case the key had. perm must be a text of
    // octal digits, so 0968 fails on its 9 and 8, and maxfiles must lie between 1 and 999.
    for (const auto& [options, error] : cases) {
        SCOPED_TRACE(options);
        FileOutput file;
        EXPECT_EQ(file.apply_options(options), error);
    }
    // None of the failing options leaves a file behind in the directory.
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST_F(FileOutputTest, CreatesFileAndDirectoryAndAppendsPlainLines) {
    const std::string path = dir / "deep/er/app.log";
    FileOutput file;
    // Keys match regardless of case, and unknown keys are ignored. The file and both missing
    // directories exist as soon as the options apply, and the file gets mode 0660 by default.
    ASSERT_EQ(file.apply_options("{\"FileName\": \"" + path + "\", \"Level\": 3, \"other\": [1]}"),
              std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(path)) << "created before any line";
    EXPECT_EQ(mode_of(path), 0660u);
    const Moment at = log::testing::moment(14, 5, 6, 7ms);
    EXPECT_EQ(file.write(at, "[E]  kept", Level::error), std::nullopt);
    EXPECT_EQ(file.write(at, "[D]  above the level", Level::debug), std::nullopt);
    // The untagged line is passed at emergency, so it passes level 3; the debug line does not.
    EXPECT_EQ(file.write(at, " [HTTP] untagged", Level::emergency), std::nullopt);
    file.flush();
    EXPECT_EQ(read_file(path),
              "2026/12/16 14:05:06.007 [E]  kept\n2026/12/16 14:05:06.007  [HTTP] untagged\n");
    // lines() counts only the two lines written, not the one dropped.
    EXPECT_EQ(file.lines(), 2);
}

TEST_F(FileOutputTest, OpeningTakesSizeAndCountsLines) {
    const std::string path = dir / "app.log";
    std::ofstream(path) << "one\ntwo\nthree\n";
    FileOutput file;
    // The existing file's 3 lines and 14 bytes count towards the limits. Line four brings the
    // count to 4, the maxlines value, so line five rotates first and the current file then holds
    // only that line. daily is off, so the real date cannot cause a rotation.
    ASSERT_EQ(file.apply_options(options_for(path, "\"maxlines\": 4, \"daily\": false")),
              std::nullopt);
    EXPECT_EQ(file.lines(), 3);
    EXPECT_EQ(file.bytes(), 14);
    file.write(std::chrono::system_clock::now(), "[I]  four", Level::info);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"app.log"});
    file.write(std::chrono::system_clock::now(), "[I]  five", Level::info);
    ASSERT_EQ(names_in(dir.path()).size(), 2u);
    file.flush();
    EXPECT_EQ(lines_of(read_file(path)).size(), 1u);
}

// Rotation by lines and by size: the names, the modes, and not a line lost.
TEST_F(FileOutputTest, RotatesByLinesAndSize) {
    struct Case {
        const char* name;
        const char* filename;
        std::string limits;
        std::vector<std::string> rotated;
    };
    const Moment at = log::testing::moment(10, 0, 0);
    // Rotated names put the clock's date, or its date and hour when hourly is set, plus a
    // three-digit number, between the base name and the extension. A file without an extension
    // gets .log.
    const Case cases[] = {
        {"maxlines",
         "app.log",
         "\"maxlines\": 2",
         {"app.2026-12-16.001.log", "app.2026-12-16.002.log"}},
        // Each line is 24 + 9 + 1 = 34 bytes; a file holding 40 bytes or more rotates.
        {"maxsize",
         "app.log",
         "\"maxsize\": 40",
         {"app.2026-12-16.001.log", "app.2026-12-16.002.log"}},
        {"no extension",
         "app",
         "\"maxlines\": 2",
         {"app.2026-12-16.001.log", "app.2026-12-16.002.log"}},
        {"hourly names",
         "app.txt",
         "\"maxlines\": 2, \"hourly\": true",
         {"app.2026121610.001.txt", "app.2026121610.002.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir here;
        const OffsetClock clock(at);
        FileOutput file(clock);
        ASSERT_EQ(file.apply_options(
                      options_for(here / c.filename, c.limits + ", \"rotateperm\": \"0400\"")),
                  std::nullopt);
        for (int i = 1; i <= 5; ++i) file.write(at, "[I]  line" + std::to_string(i), Level::info);
        std::vector<std::string> expected = c.rotated;
        expected.push_back(c.filename);
        std::sort(expected.begin(), expected.end());
        file.flush();
        EXPECT_EQ(names_in(here.path()), expected);
        EXPECT_EQ(read_file(here / c.rotated[0]),
                  "2026/12/16 10:00:00.000 [I]  line1\n2026/12/16 10:00:00.000 [I]  line2\n");
        // rotateperm applies to rotated files, while the current file keeps the default 0660.
        EXPECT_EQ(mode_of(here / c.rotated[0]), 0400u);
        EXPECT_EQ(mode_of(here / c.filename), 0660u);
        EXPECT_EQ(read_file(here / c.filename), "2026/12/16 10:00:00.000 [I]  line5\n");
        file.close();
    }
}

TEST_F(FileOutputTest, TheFirstFreeNumberIsTaken) {
    const std::string path = dir / "app.log";
    std::ofstream(dir / "app.2026-12-16.001.log") << "older\n";
    const OffsetClock clock(log::testing::moment(8, 0, 0));
    FileOutput file(clock);
    // maxdays 0 keeps the older file from being deleted, so number 001 stays taken.
    ASSERT_EQ(file.apply_options(options_for(path, "\"maxlines\": 1, \"maxdays\": 0")),
              std::nullopt);
    const Moment at = log::testing::moment(9, 0, 0);
    file.write(at, "[I]  a", Level::info);
    // With maxlines 1 the second line rotates. Since 001 exists, the first line's file becomes 002
    // and the older file is untouched.
    file.write(at, "[I]  b", Level::info);
    EXPECT_EQ(read_file(dir / "app.2026-12-16.001.log"), "older\n");
    EXPECT_EQ(read_file(dir / "app.2026-12-16.002.log"), "2026/12/16 09:00:00.000 [I]  a\n");
}

TEST_F(FileOutputTest, WhenEveryNumberIsTakenTheLineStillGoesToTheCurrentFile) {
    const std::string path = dir / "app.log";
    FileOutput file;
    ASSERT_EQ(file.apply_options(options_for(path, "\"maxlines\": 1, \"maxfiles\": 2")),
              std::nullopt);
    const Moment at = std::chrono::system_clock::now();
    file.write(at, "[I]  1", Level::info);
    file.write(at, "[I]  2", Level::info);
    file.write(at, "[I]  3", Level::info);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(file.write(at, "[I]  4", Level::info), std::nullopt);
    // Tried again only a second later: a full directory costs each line nothing.
    EXPECT_EQ(file.write(at + 10ms, "[I]  5", Level::info), std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "FileLogWriter(\"" + path + "\"): no free rotated name up to number 002\n");
    file.flush();
    const auto current = lines_of(read_file(path));
    ASSERT_EQ(current.size(), 3u);
    EXPECT_TRUE(current[2].ends_with("[I]  5"));
    EXPECT_EQ(names_in(dir.path()).size(), 3u);
}

TEST_F(FileOutputTest, RotateFalseKeepsOneFile) {
    const std::string path = dir / "app.log";
    FileOutput file;
    ASSERT_EQ(file.apply_options(options_for(path, "\"maxlines\": 1, \"rotate\": false")),
              std::nullopt);
    const Moment at = std::chrono::system_clock::now();
    for (int i = 0; i < 3; ++i) file.write(at, "[I]  x", Level::info);
    // Even a line two days later does not rotate when rotate is false.
    file.write(at + 48h, "[I]  two days later", Level::info);
    file.flush();
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"app.log"});
    EXPECT_EQ(lines_of(read_file(path)).size(), 4u);
}

TEST_F(FileOutputTest, ALineOfTheNextDayRotatesFirst) {
    const std::string path = dir / "app.log";
    const OffsetClock clock(log::testing::moment(23, 0, 0));
    FileOutput file(clock);
    ASSERT_EQ(file.apply_options(options_for(path)), std::nullopt);
    file.write(log::testing::moment(23, 30, 0), "[I]  evening", Level::info);
    // The second line falls on the next day, so the file is first rotated under the earlier day's
    // name. The morning line then starts the new file.
    file.write(log::testing::moment(23, 30, 0) + 1h, "[I]  morning", Level::info);
    file.flush();
    EXPECT_EQ(read_file(dir / "app.2026-12-16.001.log"), "2026/12/16 23:30:00.000 [I]  evening\n");
    EXPECT_EQ(read_file(path), "2026/12/17 00:30:00.000 [I]  morning\n");
}

// The rotation task wakes at the period's end and rotates although no line
// comes. The clock reads shortly before the boundary, so the test waits for real.
TEST_F(FileOutputTest, TheRotationTaskRotatesAtMidnightAndAtTheFullHour) {
    struct Case {
        const char* name;
        Moment fake_now;
        const char* options;
        const char* rotated;
    };
    // Each start is 700 milliseconds before the boundary, so the wait is short but real.
    const Case cases[] = {
        {"midnight", log::testing::moment(23, 59, 59, 300ms), "", "app.2026-12-16.001.log"},
        {"full hour", log::testing::moment(14, 59, 59, 300ms), "\"hourly\": true",
         "app.2026121614.001.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir here;
        const OffsetClock clock(c.fake_now);
        FileOutput file(clock);
        ASSERT_EQ(file.apply_options(options_for(here / "app.log", c.options)), std::nullopt);
        file.write(clock.now(), "[I]  before", Level::info);
        ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(here / c.rotated); }));
        EXPECT_TRUE(read_file(here / c.rotated).ends_with("[I]  before\n"));
        // After the task's rotation the current file is empty until the next line.
        EXPECT_EQ(read_file(here / "app.log"), "");
        file.write(clock.now(), "[I]  after", Level::info);
        file.flush();
        EXPECT_TRUE(read_file(here / "app.log").ends_with("[I]  after\n"));
        // A later wake-up must not rotate again, so only the rotated file and the current file are
        // present.
        EXPECT_EQ(names_in(here.path()).size(), 2u) << "one rotation, not one per wake-up";
    }
}

TEST_F(FileOutputTest, RotationDeletesOwnRotatedFilesOlderThanTheLimit) {
    struct Case {
        const char* options;
        const char* old_name;
        const char* young_name;
        std::chrono::hours age_old, age_young;
    };
    const Case cases[] = {
        {"\"maxdays\": 3", "app.2026-12-01.001.log", "app.2026-12-14.001.log", 96h, 48h},
        {"\"hourly\": true, \"maxhours\": 5", "app.2026121601.001.log", "app.2026121611.001.log",
         6h, 4h},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        TempDir here;
        const auto now = std::chrono::system_clock::now();
        auto make = [&](const std::string& name, std::chrono::hours age) {
            std::ofstream(here / name) << "x\n";
            const auto t = std::chrono::system_clock::to_time_t(now - age);
            const utimbuf times{t, t};
            ::utime((here / name).c_str(), &times);
        };
        make(c.old_name, c.age_old);
        make(c.young_name, c.age_young);
        make("app.other.log", c.age_old);           // a multifile's separate file
        make("app.2026-12-01.001.txt", c.age_old);  // another extension
        make("app.2026-12-01.1.log", c.age_old);    // not a rotated name
        FileOutput file;
        ASSERT_EQ(file.apply_options(
                      options_for(here / "app.log", std::string(c.options) + ", \"maxlines\": 1")),
                  std::nullopt);
        // The second line rotates, and the cleanup runs with it. Old files whose names are not
        // this file's rotated names, or that have another extension, stay.
        file.write(now, "[I]  a", Level::info);
        file.write(now, "[I]  b", Level::info);
        const auto names = names_in(here.path());
        const std::set<std::string> left(names.begin(), names.end());
        EXPECT_FALSE(left.contains(c.old_name));
        EXPECT_TRUE(left.contains(c.young_name));
        EXPECT_TRUE(left.contains("app.other.log"));
        EXPECT_TRUE(left.contains("app.2026-12-01.001.txt"));
        EXPECT_TRUE(left.contains("app.2026-12-01.1.log"));
        EXPECT_EQ(left.size(), 6u) << "the new rotated file and the current one are there";
    }
}

TEST_F(FileOutputTest, LimitsBelowOneOrBeyondACenturyKeepEveryRotatedFile) {
    // Limits below 1, and limits at the largest signed 64-bit value, turn the cleanup off, so even
    // a file aged many years stays.
    for (const char* limit : {"\"maxdays\": 0", "\"maxdays\": 9223372036854775807",
                              "\"hourly\": true, \"maxhours\": -1",
                              "\"hourly\": true, \"maxhours\": 9223372036854775807"}) {
        SCOPED_TRACE(limit);
        TempDir here;
        const std::string old_name = "app.2001-01-01.001.log";
        std::ofstream(here / old_name) << "x\n";
        const utimbuf long_ago{978307200, 978307200};  // 2001-01-01
        ::utime((here / old_name).c_str(), &long_ago);
        FileOutput file;
        ASSERT_EQ(file.apply_options(
                      options_for(here / "app.log", std::string(limit) + ", \"maxlines\": 1")),
                  std::nullopt);
        file.write(std::chrono::system_clock::now(), "[I]  a", Level::info);
        file.write(std::chrono::system_clock::now(), "[I]  b", Level::info);
        EXPECT_TRUE(std::filesystem::exists(here / old_name));
        // Three names: the old file, the new rotated one and the current file.
        EXPECT_EQ(names_in(here.path()).size(), 3u);
    }
}

TEST_F(FileOutputTest, FilesThatCannotBeOpenedOrWritten) {
    std::ofstream(dir / "plain") << "a file, not a directory\n";
    std::filesystem::create_directory(dir / "a-directory");
    const std::pair<std::string, std::string> cases[] = {
        {dir / "plain/app.log", "mkdir " + dir / "plain" + ": Not a directory"},
        {dir / "a-directory", "open " + dir / "a-directory" + ": Is a directory"},
    };
    for (const auto& [path, error] : cases) {
        SCOPED_TRACE(path);
        FileOutput file;
        // Errors read as the call that failed plus its system error text: mkdir when a parent is a
        // plain file, and open when the path itself is a directory.
        EXPECT_EQ(file.apply_options(options_for(path)), error);
    }
    // A full disk: the write fails and says why.
    // A full disk: a node of the device that is always full, made here so that a
    // fault in the rotation could only ever rename the copy. Each failed write is
    // told, and a device is never rotated, whatever the options say.
    const std::string node = dir / "full";
    // Creating a character device node needs root, and without it the assertion fails here.
    ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << "needs root";
    FileOutput full;
    ASSERT_EQ(full.apply_options(options_for(node)), std::nullopt);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(full.write(std::chrono::system_clock::now() + 48h, "[I]  x", Level::info),
                  std::nullopt);
    full.flush();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string failed =
        "unable to WriteMsg to adapter:file,error:write " + node + ": No space left on device\n";
    ASSERT_FALSE(err.empty());
    // The captured text must consist of whole copies of the failure line, one per failed write.
    for (std::size_t at = 0; at < err.size(); at += failed.size())
        EXPECT_EQ(err.substr(at, failed.size()), failed) << err;
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a-directory", "full", "plain"}));
}

// Many threads, many rotations: every line lands once, whole, in some file.
TEST_F(FileOutputTest, ConcurrentLinesAreNeitherLostNorDoubledNorInterleaved) {
    const std::string path = dir / "app.log";
    FileOutput file;
    // maxlines 500 with 12,000 lines forces many rotations while threads are still writing.
    ASSERT_EQ(file.apply_options(options_for(path, "\"maxlines\": 500")), std::nullopt);
    constexpr int threads = 8, per_thread = 1500;
    const std::string padding(100, 'p');
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i)
                file.write(std::chrono::system_clock::now(),
                           "[I]  t" + std::to_string(t) + " n" + std::to_string(i) + " " + padding,
                           Level::info);
        });
    for (auto& w : workers) w.join();
    std::set<std::string> seen;
    std::size_t total = 0;
    file.flush();
    for (const auto& name : names_in(dir.path())) {
        const auto lines = lines_of(read_file(dir / name));
        // No file, rotated or current, holds more than maxlines lines.
        EXPECT_LE(lines.size(), 500u) << name;
        for (const auto& line : lines) {
            // The header is 23 bytes before its space, so bytes 23 to 28 hold that space, the tag
            // and two spaces. A line torn by another thread would fail this check or the padding
            // check.
            ASSERT_EQ(line.substr(23, 6), " [I]  ") << line;
            ASSERT_TRUE(line.ends_with(" " + padding)) << line;
            // The key is the t and n part between the tag and the padding, so a line written twice
            // would repeat a key.
            seen.insert(line.substr(29, line.size() - 29 - padding.size() - 1));
            ++total;
        }
    }
    // 8 threads times 1500 lines gives 12,000 lines across all files, each line counted once.
    EXPECT_EQ(total, static_cast<std::size_t>(threads * per_thread));
    EXPECT_EQ(seen.size(), total) << "no line twice";
}

}  // namespace
}  // namespace rookery::log::outputs
