// The framework's template functions reach real pages: GET "/" renders a template that
// calls them, with the settings of a configuration file.
#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

using namespace e2e;

Response render(std::string_view tpl, std::string_view conf_extra = {}) {
    WorkDir dir;
    dir.write("views/index.tpl", tpl);
    unsigned short port = free_port();
    dir.write("conf/app.conf", listen_conf(port, conf_extra));
    Server server(dir, port);
    auto r = fetch(port, request("GET", "/"));
    EXPECT_TRUE(r.has_value());
    return r.value_or(Response{});
}

TEST(TemplateFuncs, UrlforNamesEveryController) {
    Response r = render(
        "{{urlfor \"MainController.Get\"}}|{{urlfor \"HelloController.Get\"}}|"
        "{{urlfor \"GetUserController.Get\"}}|{{urlfor \"controllers.GetUserController.Post\"}}|"
        "{{urlfor \"HelloController.Get\" \"a\" 1}}|{{urlfor \"Nope.Get\"}}|");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "/|/hello|/getuser|/getuser|/hello?a=1||");
}

TEST(TemplateFuncs, ConfigReadsTheRunModeSectionFirst) {
    const std::string conf = "RunMode = dev\ngreeting = top\ncount = 3\n[dev]\ngreeting = from-dev\n";
    Response r = render("{{config \"String\" \"greeting\" \"\"}} {{config \"Int\" \"count\" 0}} "
                        "{{config \"String\" \"missing\" \"fallback\"}} {{config \"Bool\" \"nosuch\" true}}",
                        conf);
    EXPECT_EQ(r.body, "from-dev 3 fallback true");
}

TEST(TemplateFuncs, ValuesFromTheDataMapAndEscaping) {
    Response r = render(
        "{{map_get . \"RouterPattern\"}} {{substr \"h\xC3\xA9llo\" 1 3}} {{htmlquote \"<a b>\"}} "
        "{{str2html \"<i>x</i>\"}} {{not_nil .Missing}} {{compare 1 \" 1 \"}} {{eq .Website \"corvane.example\"}}");
    EXPECT_EQ(r.body, "/ \xC3\xA9ll &amp;lt;a&amp;nbsp;b&amp;gt; <i>x</i> false true true");
}

TEST(TemplateFuncs, FailuresAreExecutionErrors) {
    Response r = render("before {{eq 1 1.0}} after");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "");
}

}  // namespace
