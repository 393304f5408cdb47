/*
 * Tests config_lookup, which reads a key from a ConfigStore as String, Bool, Int, Int64, Float or
 * DIY and otherwise returns a given fallback that must suit that type. The fixture fills a store
 * with default, dev and mysql sections and sets the global RunMode to dev before each test,
 * restoring prod after it because the setting outlives the test.
 */
#include "rookery/template_funcs/config_lookup.hpp"

#include <gtest/gtest.h>

#include "rookery/config/settings.hpp"

namespace rookery::template_funcs {
namespace {

using value::Kind;
using value::Map;
using value::Value;

// The outcome as "<kind name>:<default text form>", or "error:<text>".
std::string outcome(const config::ConfigStore& store, const char* type, const char* key,
                    const Value& fallback) {
    try {
        Value const v = config_lookup(store, type, key, fallback);
        // type_name and to_string give the value's kind and text, so one string captures both.
        return std::string(v.type_name()) + ":" + v.to_string();
    } catch (const ConfigLookupError& e) {
        return std::string("error:") + e.what();
    }
}

class ConfigLookup : public ::testing::Test {
  protected:
    void SetUp() override {
        // The run mode names the section tried before default; dev overrides port and modal.
        config::settings().RunMode = "dev";
        store_.replace({
            {"default",
             {{"appname", "shop"},
              {"port", "8080"},
              {"debug", "on"},
              {"ratio", "0.75"},
              {"word", "hello"},
              {"blank", ""},
              {"modal", "top"}}},
            {"dev", {{"port", "9090"}, {"modal", "dev value"}}},
            {"mysql", {{"user", "app"}, {"host", "db"}}},
        });
    }
    void TearDown() override { config::settings().RunMode = "prod"; }

    config::ConfigStore store_;
    // Never filled, so it stands for having no configuration at all.
    config::ConfigStore empty_;
};

// Keys match regardless of case (AppName, PORT, MySQL), and the run-mode section wins (port 9090).
// section::key reads another section. A missing or empty value gives the fallback, keeping its
// HTML kind. Int and Int64 both return int, Float parses integer text, and DIY returns a whole
// section as a map.
TEST_F(ConfigLookup, ReadsEachTypeWithTheRunModeFirst) {
    struct Case {
        const char* type;
        const char* key;
        Value fallback;
        const char* want;
    };
    Case const cases[] = {
        {"String", "AppName", Value("x"), "string:shop"},
        {"String", "modal", Value("x"), "string:dev value"},
        {"String", "mysql::host", Value("x"), "string:db"},
        {"String", "missing", Value("fallback"), "string:fallback"},
        {"String", "blank", Value::html("<b>"), "template.HTML:<b>"},
        {"Bool", "debug", Value(false), "bool:true"},
        {"Int", "port", Value(0), "int:9090"},
        {"Int64", "PORT", Value(0), "int:9090"},
        {"Float", "ratio", Value(0.0), "float64:0.75"},
        {"Float", "port", Value(0.0), "float64:9090"},
        {"DIY", "MySQL", Value(), "map[string]interface {}:map[host:db user:app]"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.key);
        EXPECT_EQ(outcome(store_, c.type, c.key, c.fallback), c.want);
    }
}

// When the stored text does not read as the type, or the key is absent, the fallback is returned
// if its kind fits. An int or unsigned value that fits suits Int, int or float suits Float, and
// nil or a map suits DIY. String needs a text fallback even when the key exists, and unknown type
// names, lowercase string included, are refused.
TEST_F(ConfigLookup, FailedReadsGiveAFittingDefault) {
    constexpr const char* mismatch = "error:defaultVal type does not match returnType";
    struct Case {
        const char* type;
        const char* key;
        Value fallback;
        const char* want;
    };
    Case const cases[] = {
        {"String", "missing", Value(1),
         "error:defaultVal type must be a String if the returnType is a String"},
        {"String", "blank", Value(),
         "error:defaultVal type must be a String if the returnType is a String"},
        {"Bool", "word", Value(true), "bool:true"},
        {"Bool", "missing", Value("yes"), mismatch},
        {"Int", "word", Value(5), "int:5"},
        {"Int", "missing", Value(5u), "int:5"},
        {"Int64", "ratio", Value(1.5), mismatch},
        {"Int", "missing", Value(18446744073709551615u), mismatch},
        {"Float", "word", Value(2), "float64:2"},
        {"Float", "word", Value(2.5), "float64:2.5"},
        {"Float", "missing", Value("2.5"), mismatch},
        {"DIY", "nosection", Value(), "<nil>:<nil>"},
        {"DIY", "nosection", Value(Map{{"a", Value("b")}}), "map[string]interface {}:map[a:b]"},
        {"DIY", "nosection", Value("x"), mismatch},
        {"Date", "word", Value("x"),
         "error:config returnType must be String, Bool, Int, Int64, Float or DIY"},
        {"string", "word", Value("x"),
         "error:config returnType must be String, Bool, Int, Int64, Float or DIY"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.key);
        EXPECT_EQ(outcome(store_, c.type, c.key, c.fallback), c.want);
    }
}

// With an empty store every read falls back, and a nil DIY fallback comes back as nil.
TEST_F(ConfigLookup, NoConfigurationFileGivesDefaults) {
    EXPECT_EQ(outcome(empty_, "String", "appname", Value("dflt")), "string:dflt");
    EXPECT_EQ(outcome(empty_, "Int", "port", Value(1)), "int:1");
    EXPECT_EQ(outcome(empty_, "Bool", "debug", Value(false)), "bool:false");
    EXPECT_EQ(outcome(empty_, "DIY", "mysql", Value()), "<nil>:<nil>");
}

}  // namespace
}  // namespace rookery::template_funcs
