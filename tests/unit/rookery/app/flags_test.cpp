/*
 * Tests Flags.parse on word lists against two declared flags: graceful, a switch with the default
 * "false", and socketorder, a text flag with an empty default. Each case gives the fault message
 * expected, or none, and the text values both flags must hold afterwards.
 */
#include "rookery/app/flags.hpp"

#include <gtest/gtest.h>

namespace rookery::app {

namespace {

Flags graceful_flags() {
    Flags flags;
    // The true marks graceful as a switch. Given alone it becomes "true", and it never takes the
    // next word as its value.
    flags.add({"graceful", true, "false", "listen on open fd (after forking)"});
    flags.add({"socketorder", false, "", "previous initialization order"});
    return flags;
}

}  // namespace

TEST(Flags, Parse) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::optional<std::string> fault;
        std::string graceful, socketorder;
    };
    // One or two dashes both work, but three are a syntax fault. "T" counts as true. Parsing stops
    // at the first word that is not a flag and at "--", so later flags are left alone. Every
    // faulting case expects both flags still at their defaults.
    const Case cases[] = {
        {"nothing", {}, std::nullopt, "false", ""},
        {"switch alone, text with =", {"-graceful", "-socketorder=:8080,:10443"}, std::nullopt, "true",
         ":8080,:10443"},
        {"double dash, text as the next word", {"--graceful=false", "--socketorder", ":80"},
         std::nullopt, "false", ":80"},
        {"switch words", {"-graceful=T"}, std::nullopt, "true", ""},
        {"a switch does not take the next word", {"-graceful", "false"}, std::nullopt, "true", ""},
        {"parsing stops at the first word that is no flag", {"serve", "-graceful"}, std::nullopt,
         "false", ""},
        {"and at --", {"--", "-graceful"}, std::nullopt, "false", ""},
        {"unknown flag", {"-port=80"}, "flag provided but not defined: -port", "false", ""},
        {"text flag without its value", {"-socketorder"}, "flag needs an argument: -socketorder",
         "false", ""},
        {"switch with a value of another kind", {"-graceful=maybe"},
         "invalid boolean value \"maybe\" for -graceful", "false", ""},
        {"three dashes", {"---graceful"}, "bad flag syntax: ---graceful", "false", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Flags flags = graceful_flags();
        EXPECT_EQ(flags.parse(c.words), c.fault);
        EXPECT_EQ(flags.value("graceful"), c.graceful);
        EXPECT_EQ(flags.value("socketorder"), c.socketorder);
    }
}

}  // namespace rookery::app
