// The function table as templates meet it: parsed into an HTML set, executed with a data
// map, through the engine's argument checks and the contextual escaper.
#include <gtest/gtest.h>

#include <memory>

#include "rookery/template/escape/escape.hpp"
#include "rookery/template/set.hpp"
#include "rookery/template_funcs/function_table.hpp"

namespace rookery::template_funcs {
namespace {

using value::Map;
using value::Value;

// Each render builds a fresh HTML set from function_table over store_ and a route list, so cases
// share no parsed state.
class TemplateCalls : public ::testing::Test {
  protected:
    void SetUp() override {
        store_.replace(
            {{"default", {{"appname", "shop"}, {"port", "8080"}}}, {"mysql", {{"host", "db"}}}});
    }

    // The output of text executed as template "t", or "error:" and the engine's text.
    std::string render(const std::string& text) {
        // Route list for urlfor: /hello under HelloController with an empty method map, and
        // /getuser under GetUserController mapping GET to Get and POST to Post.
        auto routes = [] {
            return std::vector<RouteView>{{"/hello", "HelloController", {}, {"GET", "POST"}},
                                          {"/getuser",
                                           "GetUserController",
                                           {{"GET", "Get"}, {"POST", "Post"}},
                                           {"GET", "POST"}}};
        };
        tmpl::Set set(function_table(store_, routes));
        // install attaches the contextual escaper, so values are escaped for where they land in
        // the page.
        tmpl::escape::install(set);
        std::string out;
        try {
            set.parse("t", text);
            set.execute("t", data_, out);
            return out;
        } catch (const std::exception& e) {
            return std::string("error:") + e.what();
        }
    }

    config::ConfigStore store_;
    // Only RouterPattern and Website are set; .Missing in the cases evaluates to nil.
    Value data_{Map{{"RouterPattern", Value("/hello")}, {"Website", Value("example.org")}}};
};

struct Case {
    const char* text;
    const char* want;
};

// substr counts characters, so é is one, and bounds past either end are clamped: abc 5 1 gives c
// and abc -2 2 gives ab. map_get of an absent key renders empty. html2str drops tags and script
// content and turns the gap into a newline. str2html output is not escaped again.
TEST_F(TemplateCalls, ValuesAndText) {
    for (Case const& c : std::initializer_list<Case>{
             {R"({{substr "héllo" 1 3}})", "éll"},
             {R"({{substr "abc" 5 1}}|{{substr "abc" -2 2}}|{{substr "abc" 1 10}})", "c|ab|bc"},
             {R"({{compare 1 " 1 "}}|{{compare_not 1 " 1 "}})", "true|false"},
             {R"({{not_nil .Missing}}|{{not_null .Website}})", "false|true"},
             {R"({{map_get . "RouterPattern"}})", "/hello"},
             {R"({{map_get . "Absent"}})", ""},
             {R"({{html2str "<p>Hi</p><script>x</script>  there"}})", "Hi\nthere"},
             {R"({{str2html "<b>bold</b>"}})", "<b>bold</b>"},
             // htmlquote gives text, so the page escapes it again where it stands.
             {R"({{htmlquote "a b"}})", "a&amp;nbsp;b"},
             {R"({{htmlunquote "&lt;i&gt;"}})", "&lt;i&gt;"},
             {R"({{renderform .}})", ""},
             {R"({{assets_js "/static/app.js"}})", R"(<script src="/static/app.js"></script>)"},
             {R"({{assets_css "/static/app.css"}})",
              R"(<link href="/static/app.css" rel="stylesheet" />)"},
             {R"({{config "String" "appname" "x"}}|{{config "Int" "port" 0}})", "shop|8080"},
             {R"({{config "String" "missing" "fallback"}})", "fallback"},
             {R"({{range $k, $v := config "DIY" "MySQL" nil}}{{$k}}={{$v}}{{end}})", "host=db"},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(render(c.text), c.want);
    }
}

// eq, ne, le, gt and ge come from the function table, not the builtins. Failures inside a function
// arrive framed as error calling name: text. Argument type and count faults are caught by the
// engine before the call and use its own wording.
TEST_F(TemplateCalls, ComparisonsOverrideTheBuiltIns) {
    for (Case const& c : std::initializer_list<Case>{
             {R"({{eq "a" "b" "a"}}|{{ne 1 2}}|{{le 2 2}}|{{gt "b" "a"}}|{{ge 1 2}})",
              "true|true|true|true|false"},
             {R"({{if eq .Website "example.org"}}yes{{end}})", "yes"},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(render(c.text), c.want);
    }
    // The failure texts stand inside the engine's own framing.
    for (auto const& [text, failure] : std::initializer_list<std::pair<const char*, const char*>>{
             {"{{eq 1 1.0}}", "error calling eq: incompatible types for comparison"},
             {"{{eq 1}}", "error calling eq: missing argument for comparison"},
             {"{{lt true false}}", "error calling lt: invalid type for comparison"},
             {"{{eq .Missing 1}}", "error calling eq: invalid type for comparison"},
             {R"({{substr "" 1 1}})", "error calling substr: start 1 lies beyond the empty text"},
             {R"({{config "String" "missing" 1}})",
              "error calling config: defaultVal type must be a String if the returnType is a "
              "String"},
             {R"({{dateformat "2024" "2006"}})",
              "wrong type for argument 1 of dateformat: expected time.Time; got string"},
             {R"({{date .Missing "Y"}})",
              "wrong type for argument 1 of date: expected time.Time; got <nil>"},
             {R"({{substr "abc" 1}})", "wrong number of args for substr: want 3 got 2"},
         }) {
        SCOPED_TRACE(text);
        auto const out = render(text);
        // Only the fragment is searched for, so the engine's leading template name and position
        // may vary.
        EXPECT_TRUE(out.starts_with("error:")) << out;
        EXPECT_NE(out.find(failure), std::string::npos) << out;
    }
}

// urlfor resolves Controller.Method through the route list and appends extra key-value pairs as a
// query. It gives empty text for an unknown controller, and inside an href its result passes the
// escaper unchanged.
TEST_F(TemplateCalls, UrlforInAnAttribute) {
    for (Case const& c : std::initializer_list<Case>{
             {R"(<a href="{{urlfor "HelloController.Get"}}">)", R"(<a href="/hello">)"},
             {R"(<a href="{{urlfor "HelloController.Get" "a" 1}}">)", R"(<a href="/hello?a=1">)"},
             {R"({{urlfor "GetUserController.Post"}})", "/getuser"},
             {R"([{{urlfor "MainController.Get"}}])", "[]"},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(render(c.text), c.want);
    }
    ::testing::internal::CaptureStdout();
    // An odd number of params renders empty and prints a notice to stdout, captured here to check
    // its text.
    EXPECT_EQ(render(R"([{{urlfor "HelloController.Get" "a"}}])"), "[]");
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("urlfor params must key-value pair"),
              std::string::npos);
}

}  // namespace
}  // namespace rookery::template_funcs
