/*
 * Checks the template function table that function_table builds from a config store and a route
 * provider: which names it holds, how many arguments each declares, and what each returns or
 * throws when called through the table. The fixture builds a fresh table for every test from a
 * default-constructed ConfigStore and hello_route. Its call helper turns each result into one
 * "type:text" string, or "error:" plus the message of a thrown exception, so every case compares a
 * single string. The urlfor warnings are checked on captured standard output rather than in the
 * returned value.
 */
#include "rookery/template_funcs/function_table.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "rookery/log/logger.hpp"

namespace rookery::template_funcs {
namespace {

using value::Kind;
using value::Value;

// Route provider handed to function_table: one /hello route for HelloController, with no handler
// mapping and the methods GET and POST, which the urlfor cases below resolve against.
std::vector<RouteView> hello_route() {
    return {{"/hello", "HelloController", {}, {"GET", "POST"}}};
}

class FunctionTableTest : public ::testing::Test {
  protected:
    // "<type name>:<default text form>" of the result, or "error:<text>".
    std::string call(const char* name, std::vector<Value> args) {
        // A name the table lacks gives a marker string instead of throwing, so one wrong name
        // fails only its own case.
        auto const found = table_.find(name);
        if (found == table_.end()) return "missing function";
        try {
            // Calls through the table entry rather than the function itself, so each case also
            // covers the entry's argument checks, such as the wrong-type messages in
            // ArgumentsOfTheWrongKindFail.
            Value const v = found->second.call(args);
            // For example a true result gives "bool:true", and a nil result gives "<nil>:<nil>"
            // because both the type name and the text form of nil are "<nil>".
            return std::string(v.type_name()) + ":" + v.to_string();
        } catch (const std::exception& e) {
            // Any std::exception is caught, so a failing function's message is compared exactly
            // and never aborts the loop.
            return std::string("error:") + e.what();
        }
    }

    // Declared before table_ so that it is constructed first; table_ is initialised from it, and
    // swapping the two members would hand function_table an unconstructed store.
    config::ConfigStore store_;
    tmpl::FuncMap table_ = function_table(store_, hello_route);
};

// The expected list is in sorted order, so this also relies on table_ iterating its names in that
// order.
TEST_F(FunctionTableTest, HoldsTheTwentyThreeFunctions) {
    std::vector<std::string> names;
    for (auto const& [name, function] : table_) names.push_back(name);
    EXPECT_EQ(names,
              (std::vector<std::string>{
                  "assets_css",  "assets_js",  "compare",  "compare_not", "config",   "date",
                  "dateformat",  "eq",         "ge",       "gt",          "html2str", "htmlquote",
                  "htmlunquote", "le",         "lt",       "map_get",     "ne",       "not_nil",
                  "not_null",    "renderform", "str2html", "substr",      "urlfor"}));
}

// fixed_args counts the arguments a call must have and variadic marks that more may follow: eq,
// map_get and urlfor need one and take more, while config takes exactly three.
TEST_F(FunctionTableTest, DeclaresTheArgumentCounts) {
    struct Case {
        const char* name;
        std::size_t fixed_args;
        bool variadic;
    };
    Case const cases[] = {
        {"dateformat", 2, false},  {"date", 2, false},        {"compare", 2, false},
        {"compare_not", 2, false}, {"not_nil", 1, false},     {"not_null", 1, false},
        {"substr", 3, false},      {"html2str", 1, false},    {"str2html", 1, false},
        {"htmlquote", 1, false},   {"htmlunquote", 1, false}, {"renderform", 1, false},
        {"assets_js", 1, false},   {"assets_css", 1, false},  {"config", 3, false},
        {"map_get", 1, true},      {"eq", 1, true},           {"ne", 2, false},
        {"lt", 2, false},          {"le", 2, false},          {"gt", 2, false},
        {"ge", 2, false},          {"urlfor", 1, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const found = table_.find(c.name);
        // ASSERT returns from the whole test, so a missing name stops before found is
        // dereferenced.
        ASSERT_NE(found, table_.end());
        EXPECT_EQ(found->second.fixed_args, c.fixed_args);
        EXPECT_EQ(found->second.variadic, c.variadic);
    }
}

TEST_F(FunctionTableTest, EachFunctionThroughTheTable) {
    using std::chrono::sys_days;
    using namespace std::chrono_literals;
    // The instant is 14:07 UTC with a +3600 second offset and the abbreviation CET, so the
    // formatted cases below show 15:07 local time, 3:07 PM in 12-hour form, and +0100.
    Value const when(
        value::Time{sys_days{std::chrono::year{2024} / 3 / 9} + 14h + 7min, 3600, "CET"});
    struct Case {
        const char* name;
        std::vector<Value> args;
        const char* want;
    };
    // Some results worth tracing: compare trims and compares text forms, so 1 and " 1 " match. eq
    // is true when its first argument equals any later one, but refuses 1 against 1.0 as
    // incompatible. map_get on anything that is not a map gives nil. htmlquote turns the space
    // into &nbsp;. assets_js writes the quote and angle brackets of its path as entities, so the
    // path cannot close the src attribute. urlfor turns trailing pairs into a query and gives
    // empty text for an unknown controller.
    Case const cases[] = {
        {"dateformat", {when, Value("2006-01-02 15:04 MST")}, "string:2024-03-09 15:07 CET"},
        {"date", {when, Value("D, j M Y g:i A O")}, "string:Sat, 9 Mar 2024 3:07 PM +0100"},
        {"compare", {Value(1), Value(" 1 ")}, "bool:true"},
        {"compare", {Value(1.0), Value("1")}, "bool:true"},
        {"compare", {Value("a"), Value("b")}, "bool:false"},
        {"compare_not", {Value(1), Value(" 1 ")}, "bool:false"},
        {"not_nil", {Value()}, "bool:false"},
        {"not_nil", {Value("")}, "bool:true"},
        {"not_null", {Value()}, "bool:false"},
        {"not_null", {Value(0)}, "bool:true"},
        {"substr", {Value("h\u00E9llo"), Value(1), Value(3)}, "string:\u00E9ll"},
        {"substr", {Value(""), Value(1), Value(1)}, "error:start 1 lies beyond the empty text"},
        {"html2str", {Value("<p>Hi</p><script>x</script>  there")}, "string:Hi\nthere"},
        {"str2html", {Value("<b>x</b>")}, "template.HTML:<b>x</b>"},
        {"htmlquote", {Value("a <b>")}, "string:a&nbsp;&lt;b&gt;"},
        {"htmlunquote", {Value(" &lt;b&gt; ")}, "string:<b>"},
        {"renderform", {Value()}, "template.HTML:"},
        {"renderform", {Value(value::Map{{"Name", Value("x")}})}, "template.HTML:"},
        {"assets_js",
         {Value("/static/js/app.js")},
         "template.HTML:<script src=\"/static/js/app.js\"></script>"},
        {"assets_css",
         {Value("/static/css/app.css")},
         "template.HTML:<link href=\"/static/css/app.css\" rel=\"stylesheet\" />"},
        {"assets_js",
         {Value("x.js\"><script>alert(1)</script>")},
         "template.HTML:<script "
         "src=\"x.js&#34;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\"></script>"},
        {"config", {Value("String"), Value("appname"), Value("rookery")}, "string:rookery"},
        {"config",
         {Value("String"), Value("appname"), Value(1)},
         "error:defaultVal type must be a String if the returnType is a String"},
        {"map_get",
         {Value(value::Map{{"RouterPattern", Value("/")}}), Value("RouterPattern")},
         "string:/"},
        {"map_get", {Value(value::Map{}), Value("Website")}, "<nil>:<nil>"},
        {"map_get", {Value("not a map")}, "<nil>:<nil>"},
        {"eq", {Value("a"), Value("b"), Value("a")}, "bool:true"},
        {"eq", {Value(1)}, "error:missing argument for comparison"},
        {"eq", {Value(1), Value(1.0)}, "error:incompatible types for comparison"},
        {"ne", {Value(1), Value(2)}, "bool:true"},
        {"lt", {Value(true), Value(false)}, "error:invalid type for comparison"},
        {"le", {Value(2), Value(2)}, "bool:true"},
        {"gt", {Value("b"), Value("a")}, "bool:true"},
        {"ge", {Value(1u), Value(2u)}, "bool:false"},
        {"urlfor", {Value("HelloController.Get"), Value("a"), Value(1)}, "string:/hello?a=1"},
        {"urlfor", {Value("MainController.Get")}, "string:"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(c.name, c.args), c.want);
    }
}

// Each message names the one-based argument position, the function, and the expected and actual
// type names as type_name reports them, such as float64 for a double and <nil> for an empty value.
TEST_F(FunctionTableTest, ArgumentsOfTheWrongKindFail) {
    struct Case {
        const char* name;
        std::vector<Value> args;
        const char* want;
    };
    Case const cases[] = {
        {"substr",
         {Value(1), Value(1), Value(1)},
         "error:wrong type for argument 1 of substr: expected string; got int"},
        {"substr",
         {Value("abc"), Value(1.5), Value(1)},
         "error:wrong type for argument 2 of substr: expected int; got float64"},
        {"dateformat",
         {Value("2024-01-01"), Value("2006")},
         "error:wrong type for argument 1 of dateformat: expected time.Time; got string"},
        {"date",
         {Value(), Value("Y")},
         "error:wrong type for argument 1 of date: expected time.Time; got <nil>"},
        {"urlfor",
         {Value(1)},
         "error:wrong type for argument 1 of urlfor: expected string; got int"},
        {"str2html",
         {Value(1)},
         "error:wrong type for argument 1 of str2html: expected string; got int"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(c.name, c.args), c.want);
    }
}

// A malformed urlfor call still returns empty text; its warning goes to the logger, whose line on
// standard output carries a "[W]" level tag and ends with two spaces, the message and a newline.
TEST_F(FunctionTableTest, UrlforLogsItsWarnings) {
    struct Case {
        std::vector<Value> args;
        const char* warning;
    };
    Case const cases[] = {
        {{Value("HelloController")}, "urlfor endpoint must like path.controller.method"},
        {{Value("HelloController.Get"), Value("a")}, "urlfor params must key-value pair"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.warning);
        ::testing::internal::CaptureStdout();
        // Capture was started just above, before this call, so only the output of this call is
        // collected.
        std::string const result = call("urlfor", c.args);
        std::string const out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, "string:");
        EXPECT_NE(out.find("[W]"), std::string::npos) << out;
        EXPECT_TRUE(out.ends_with(std::string("  ") + c.warning + "\n")) << out;
    }
}

}  // namespace
}  // namespace rookery::template_funcs
