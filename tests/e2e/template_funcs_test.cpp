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

TEST(TemplateFuncs, UnicodeClassesOnAPage) {
    // A variable named in CJK letters; the js function and the JS escapers
    // write the noncharacter U+FDD0 as an escape and pass U+FDFF, a symbol;
    // printf's %q escapes U+3000, which compare trims as white space.
    Response r = render(
        "{{$\u540D\u524D := \"a\uFDD0b\uFDFFc\"}}<p>{{js $\u540D\u524D}}</p>"
        "<script>var s = \"{{$\u540D\u524D}}\"; var v = {{$\u540D\u524D}};</script>"
        "{{printf \"%q\" \"\u3000\"}} {{compare \"\u3000x\" \"x\"}}");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body,
              "<p>a\\uFDD0b\uFDFFc</p>"
              "<script>var s = \"a\\ufdd0b\uFDFFc\"; var v = \"a\\ufdd0b\uFDFFc\";</script>"
              "&#34;\\u3000&#34; true");
}

TEST(TemplateFuncs, FailuresAreExecutionErrors) {
    Response r = render("before {{eq 1 1.0}} after");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "");
}

}  // namespace
