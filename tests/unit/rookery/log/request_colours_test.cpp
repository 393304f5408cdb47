/*
 * Checks the ANSI escape codes picked for an HTTP status and an HTTP method in request log lines.
 */
#include "rookery/log/request_colours.hpp"

#include <gtest/gtest.h>

namespace rookery::log {
namespace {

TEST(RequestColours, StatusClasses) {
    // One code covers the whole 2xx range, and likewise for 3xx and 4xx. 5xx, anything below 200
    // and 0 all share another code.
    const std::pair<int, const char*> cases[] = {
        {200, "\x1b[42m"}, {299, "\x1b[42m"}, {301, "\x1b[47m"}, {404, "\x1b[43m"},
        {499, "\x1b[43m"}, {500, "\x1b[41m"}, {199, "\x1b[41m"}, {0, "\x1b[41m"},
    };
    for (const auto& [status, colour] : cases) {
        SCOPED_TRACE(status);
        EXPECT_EQ(status_colour(status), colour);
    }
}

TEST(RequestColours, MethodsComparedExactly) {
    // Names match case-sensitively: "get", an unknown method and the empty text fall back to the
    // reset code, the same text reset_colour returns.
    const std::pair<const char*, const char*> cases[] = {
        {"GET", "\x1b[44m"},     {"POST", "\x1b[46m"},  {"PUT", "\x1b[43m"},
        {"DELETE", "\x1b[41m"},  {"PATCH", "\x1b[42m"}, {"HEAD", "\x1b[45m"},
        {"OPTIONS", "\x1b[47m"}, {"TRACE", "\x1b[0m"},  {"get", "\x1b[0m"},
        {"", "\x1b[0m"},
    };
    for (const auto& [method, colour] : cases) {
        SCOPED_TRACE(method);
        EXPECT_EQ(method_colour(method), colour);
    }
    EXPECT_EQ(reset_colour(), "\x1b[0m");
}

}  // namespace
}  // namespace rookery::log
