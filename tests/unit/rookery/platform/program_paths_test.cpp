/*
 * Checks the platform path helpers on Linux. program_file and current_directory must agree with
 * the running test binary and with std::filesystem. is_absolute_path must accept only paths that
 * start with a slash.
 */
#include "rookery/platform/program_paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace rookery::platform {
namespace {

TEST(ProgramPaths, TheProgramAndTheWorkingDirectoryFromTheSystem) {
    EXPECT_EQ(std::filesystem::path(program_file()).filename(), "rookery_platform_tests");
    EXPECT_TRUE(is_absolute_path(program_file()));
    EXPECT_EQ(current_directory(), std::filesystem::current_path().string());
}

// On Linux a backslash and a colon are ordinary characters of a file name.
TEST(ProgramPaths, LinuxPathsKeepBackslashesAndKnowNoDrives) {
    EXPECT_EQ(generic_path("a\\b/c"), "a\\b/c");
    for (const char* path : {"/", "/srv/app", "//host/share"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(is_absolute_path(path));
    }
    // An empty path is not absolute, and neither is a drive-letter path or a leading backslash.
    for (const char* path : {"", "conf", "./conf", "C:/srv/app", "C:\\srv\\app", "\\srv"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(is_absolute_path(path));
    }
}

}  // namespace
}  // namespace rookery::platform
