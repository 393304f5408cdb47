/*
 * Checks format_message, which turns a Format, built from a text or from an exception, and a list
 * of value::Value arguments into the final message. The cases show how verbs, the double percent
 * sign and arguments left over combine.
 */
#include "rookery/log/message.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace rookery::log {
namespace {

using value::Value;

TEST(MessageFormatting, TextFirstArgument) {
    struct Case {
        const char* text;
        std::vector<Value> args;
        const char* expected;
    };
    // With no arguments the text is copied verbatim, verbs included. With arguments, each verb
    // takes the next one and any left over are appended, each after one space. So a text ending in
    // a space gives two spaces before 8080, and an empty text gives a leading space.
    const Case cases[] = {
        {"100% sure", {}, "100% sure"},
        {"%d %s %%", {}, "%d %s %%"},
        {"a %d b", {5}, "a 5 b"},
        {"http server Running on http://%s", {":8080"}, "http server Running on http://:8080"},
        {"100%% sure", {"x"}, "100% sure x"},
        {"%d and %%", {7}, "7 and % %!v(MISSING)"},
        {"plain", {"one", 2}, "plain one 2"},
        {"Listen: ", {8080}, "Listen:  8080"},
        {"values", {true, 1.5, std::int64_t{-3}, std::uint64_t{4}}, "values true 1.5 -3 4"},
        {"", {"x"}, " x"},
        {"%q", {"a\"b"}, "\"a\\\"b\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_message(Format(c.text), c.args), c.expected);
    }
}

TEST(MessageFormatting, ExceptionFirstArgumentPrintsItsMessage) {
    // An exception's message becomes the text, and arguments are appended to it as they are to a
    // text without verbs.
    const std::runtime_error failure("read 50% of it");
    EXPECT_EQ(format_message(Format(failure), {}), "read 50% of it");
    const std::vector<Value> args = {"x"};
    const std::runtime_error plain("boom");
    EXPECT_EQ(format_message(Format(plain), args), "boom x");
}

TEST(MessageFormatting, ArgumentsOfEveryPrintableKind) {
    const std::logic_error failure("bad thing");
    const std::string owned = "owned";
    const std::string_view view = "view";
    // to_value maps each kind to a Value. The exception yields its message, 2.5f prints as 2.5,
    // and 'c' - 'c' is the int 0 after promotion.
    const std::vector<Value> args = {detail::to_value(failure), detail::to_value(owned),
                                     detail::to_value(view),    detail::to_value("literal"),
                                     detail::to_value(42),      detail::to_value(2.5f),
                                     detail::to_value(false),   detail::to_value('c' - 'c')};
    EXPECT_EQ(format_message(Format("got"), args),
              "got bad thing owned view literal 42 2.5 false 0");
}

}  // namespace
}  // namespace rookery::log
