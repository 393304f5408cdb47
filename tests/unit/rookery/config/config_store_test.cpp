/*
 * Tests for ConfigStore key lookup and for the text conversions its typed reads use. The fixture
 * fills the store with a default section, a dev section and an extra section. Tests then change
 * settings().RunMode to show that a run-mode section wins key by key, and that an empty or
 * unconvertible value there falls back to the default section. Other tests cover section::key
 * names, missing names, the default_ variants and whole-section reads, and finally parse_int64,
 * parse_bool and parse_float64 on their own. The store reads the global settings(), so SetUp and
 * TearDown both reset them.
 */
#include "rookery/config/config_store.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "rookery/config/settings.hpp"

namespace rookery::config {
namespace {

class ConfigStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // settings() is shared by every test; resetting it first means RunMode starts at its
        // default, so lookups read the default section until a test changes it.
        settings() = build_defaults();
        // Keys are stored in lower case while the tests look them up in mixed case, which shows
        // that key names match without regard to case. The dev values are chosen to fail over: an
        // empty name and list, an unparsable boolean and integer.
        store.replace({
            {"default",
             {{"httpport", "8000"},
              {"name", "top"},
              {"list", "a;b;;c"},
              {"empty", ""},
              {"flag", "off"},
              {"ratio", "0.5"},
              {"bad", "9"}}},
            {"dev",
             {{"httpport", "9000"},
              {"name", ""},
              {"list", ""},
              {"flag", "YEs"},
              {"bad", "x"},
              {"ratio", "1.25"}}},
            {"extra", {{"k", "section value"}}},
        });
    }
    // Restores the defaults so that a RunMode set by one test cannot leak into the next test.
    void TearDown() override { settings() = build_defaults(); }

    ConfigStore store;
};

// With RunMode at its default the dev section is not consulted, so 8000 comes from the default
// section; once RunMode is dev, 9000 wins.
TEST_F(ConfigStoreTest, RunModeSectionOverridesKeyByKey) {
    EXPECT_EQ(store.int64("HTTPPort"), 8000);
    settings().RunMode = "dev";
    EXPECT_EQ(store.int64("HTTPPort"), 9000);
    EXPECT_EQ(store.string("httpport"), "9000");
    // The run mode meets its section without regard to case.
    settings().RunMode = "DEV";
    EXPECT_EQ(store.int64("httpPORT"), 9000);
}

// Each dev value here is empty or fails its conversion, so the store takes the default section's
// value for the same key; ratio is the control case, where dev's 1.25 converts and is kept.
TEST_F(ConfigStoreTest, EmptyOrUnconvertibleRunModeValueFallsBackToTheKey) {
    settings().RunMode = "dev";
    EXPECT_EQ(store.string("Name"), "top");
    // The list splits at ';' and keeps the empty item between two adjacent separators, so "a;b;;c"
    // gives four items.
    EXPECT_EQ(store.strings("list"), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(store.int64("bad"), 9);
    EXPECT_EQ(store.boolean("flag"), false);  // "YEs" is no boolean
    EXPECT_EQ(store.float64("ratio"), 1.25);
}

// A name with "::" reads from the named section, matched without regard to case, and anything
// after a second "::" is dropped. An unknown name or section gives an empty string from string()
// and nullopt from the typed reads.
TEST_F(ConfigStoreTest, NamesWithSectionsAndMissingNames) {
    EXPECT_EQ(store.string("extra::k"), "section value");
    EXPECT_EQ(store.string("EXTRA::K::ignored"), "section value");
    // Naming a section directly bypasses RunMode: dev's value is read even though RunMode is still
    // the default.
    EXPECT_EQ(store.string("dev::httpport"), "9000");
    EXPECT_EQ(store.string(""), "");
    EXPECT_EQ(store.string("nosuch"), "");
    EXPECT_EQ(store.string("nosuch::k"), "");
    EXPECT_EQ(store.int64("nosuch"), std::nullopt);
    // name holds "top", which converts to neither a boolean nor a number, so the typed reads give
    // nullopt.
    EXPECT_EQ(store.boolean("name"), std::nullopt);
    EXPECT_EQ(store.float64("name"), std::nullopt);
    EXPECT_TRUE(store.strings("empty").empty());
}

// Each default_ variant returns the fallback when the value is missing, empty or unconvertible;
// for default_string an empty value counts as missing, as "empty" shows.
TEST_F(ConfigStoreTest, DefaultVariants) {
    EXPECT_EQ(store.default_string("empty", "fallback"), "fallback");
    EXPECT_EQ(store.default_string("name", "fallback"), "top");
    EXPECT_EQ(store.default_strings("nosuch", {"GET"}), (std::vector<std::string>{"GET"}));
    EXPECT_EQ(store.default_int64("name", -1), -1);
    EXPECT_EQ(store.default_int64("httpport", -1), 8000);
    EXPECT_EQ(store.default_bool("name", true), true);
    // The fallback is only for failure: "off" parses to false, so true is not used.
    EXPECT_EQ(store.default_bool("flag", true), false);
    EXPECT_EQ(store.default_float64("name", 2.5), 2.5);
}

// section() returns the raw key map of one section, found without regard to case; RunMode being
// dev does not merge dev values into it.
TEST_F(ConfigStoreTest, SectionLookupIgnoresRunModeAndCase) {
    settings().RunMode = "dev";
    const auto extra = store.section("Extra");
    ASSERT_TRUE(extra.has_value());
    EXPECT_EQ(*extra, (std::map<std::string, std::string>{{"k", "section value"}}));
    EXPECT_EQ(store.section("default")->at("httpport"), "8000");
    EXPECT_EQ(store.section("nosuch"), std::nullopt);
}

// A default-constructed store has no sections, so every read reports not found.
TEST_F(ConfigStoreTest, EmptyStoreFindsNothing) {
    ConfigStore empty;
    EXPECT_EQ(empty.string("AppName"), "");
    EXPECT_EQ(empty.int64("HTTPPort"), std::nullopt);
    EXPECT_EQ(empty.section("default"), std::nullopt);
}

// parse_int64 accepts only one optional sign followed by decimal digits, with leading zeros
// allowed. Spaces, hex prefixes, exponents and fractions are rejected, and so is a value one past
// the int64 maximum.
TEST(ConfigConversions, Integers) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"9090", 9090},
        {"+9090", 9090},
        {"-5", -5},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"80a", std::nullopt},
        {"0x50", std::nullopt},
        {"1e3", std::nullopt},
        {"8 080", std::nullopt},
        {" 8080", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"++1", std::nullopt},
        {"1.0", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_int64(text), expected);
    }
}

// parse_bool accepts a fixed set of words in three casings only: all lower, all upper and
// capitalised. Mixed casings such as "tRUE", surrounding spaces and other digits give nullopt.
TEST(ConfigConversions, Booleans) {
    for (const char* text :
         {"1", "t", "T", "true", "TRUE", "True", "y", "Y", "yes", "YES", "Yes", "on", "ON", "On"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_bool(text), true);
    }
    for (const char* text : {"0", "f", "F", "false", "FALSE", "False", "n", "N", "no", "NO", "No",
                             "off", "OFF", "Off"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_bool(text), false);
    }
    for (const char* text : {"YEs", "OFf", "2", "", " true", "tRUE", "yes "}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_bool(text), std::nullopt);
    }
}

// parse_float64 accepts decimal and exponent forms with an optional sign and a bare leading point;
// trailing text, a doubled sign and a value too large for a double (1e999) give nullopt.
TEST(ConfigConversions, RealNumbers) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"1.5", 1.5},          {"+2", 2.0},
        {"-0.25", -0.25},      {"1e3", 1000.0},
        {".5", 0.5},           {"abc", std::nullopt},
        {"", std::nullopt},    {"1.5x", std::nullopt},
        {"+-1", std::nullopt}, {"1e999", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_float64(text), expected);
    }
}

}  // namespace
}  // namespace rookery::config
