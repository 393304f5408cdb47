/*
 * Checks the parsers behind ProcessFigures on fixed status and stat texts, including an awkward
 * command name, then reads the figures of the running test process itself.
 */
#include "rookery/admin/process_figures.hpp"

#include <gtest/gtest.h>

namespace rookery::admin {
namespace {

TEST(ProcessFigures, StatusAndStatTextsAreRead) {
    ProcessFigures f;
    parse_status("Name:\tcorvane\nVmSize:\t  204800 kB\nVmRSS:\t    1024 kB\nThreads:\t9\n", f);
    // kB figures are multiplied by 1024: 204800 kB becomes 209,715,200 bytes.
    EXPECT_EQ(f.virtual_bytes, 204800 * 1024);
    EXPECT_EQ(f.resident_bytes, 1024 * 1024);
    EXPECT_EQ(f.threads, 9);

    // A command name with blanks and ")" in it: fields count from the last ")".
    parse_stat("4242 (a b) c) S 1 2 3 4 5 6 7 8 9 10 250 120 0 0 20 0 9 0", 100, f);
    // After the last ")" come the state and then numbers. The values 250 and 120 at the rate of
    // 100 passed in give 2.5 s and 1.2 s.
    EXPECT_EQ(f.user_cpu, std::chrono::milliseconds(2500));
    EXPECT_EQ(f.system_cpu, std::chrono::milliseconds(1200));
}

// Unparsable texts do not throw; the figures simply stay at zero.
TEST(ProcessFigures, UnreadableTextsLeaveZeros) {
    ProcessFigures f;
    parse_status("garbage", f);
    parse_stat("no parenthesis", 100, f);
    EXPECT_EQ(f.resident_bytes, 0);
    EXPECT_EQ(f.threads, 0);
    EXPECT_EQ(f.user_cpu.count(), 0);
}

TEST(ProcessFigures, ThisProcessHasMemoryThreadsAndDescriptors) {
    const ProcessFigures f = read_process_figures();
    EXPECT_GT(f.resident_bytes, 0);
    EXPECT_GE(f.virtual_bytes, f.resident_bytes);
    EXPECT_GE(f.threads, 1);
    EXPECT_GE(f.open_descriptors, 3);  // standard input, output and error
}

}  // namespace
}  // namespace rookery::admin
