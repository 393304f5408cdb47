/*
 * Checks restart_command_line, which builds the argument list for a restarted copy of the program
 * from the old argument list and a socket order.
 */
#include "rookery/graceful/restarter.hpp"

#include <gtest/gtest.h>

namespace rookery::graceful {

TEST(RestartCommandLine, OursInFrontAndTheOldGracefulFlagsDropped) {
    struct Case {
        const char* name;
        std::vector<std::string> old;
        std::vector<std::string> want;
    };
    // The program name stays first, followed by "-graceful" and "-socketorder=" with the new
    // order. Old graceful and socketorder flags before the first other word are dropped, with one
    // or two dashes and with a value given after "=" or as the next word; from the first non-flag
    // word onward everything is kept.
    const Case cases[] = {
        {"first start", {"/srv/corvane"}, {"/srv/corvane", "-graceful", "-socketorder=:8080"}},
        {"a restarted copy restarting again",
         {"/srv/corvane", "-graceful", "-socketorder=:9", "--socketorder", ":7"},
         {"/srv/corvane", "-graceful", "-socketorder=:8080"}},
        {"words after the flags stay, graceful look-alikes among them",
         {"corvane", "--graceful=true", "serve", "-graceful", "--", "x"},
         {"corvane", "-graceful", "-socketorder=:8080", "serve", "-graceful", "--", "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(restart_command_line(c.old, ":8080"), c.want);
    }
}

}  // namespace rookery::graceful
