#include "rookery/template/escape/funcs.hpp"

#include <gtest/gtest.h>

#include <array>

namespace rookery::tmpl::escape {
namespace {

using value::Kind;
using value::Value;

// Exec prints an action's trailing escapers through their text filters, so a
// filter must give exactly the text its function returns, for every kind of
// text, and say "unchanged" only when that text is the input itself.
TEST(EscaperFuncs, TextFiltersGiveTheFunctionsText) {
    const std::array<std::string_view, 12> inputs{
        "",
        "plain.text",
        "a longer plain text that is not kept inline",
        "<b>\"x\" & 'y' + z</b>",
        "with space=`tick`\t\n",
        std::string_view("nul\0byte", 8),
        "https://example.com/a b?q=1&r=%zz#frag",
        "javascript:alert(1)",
        "mailto:someone@example.com",
        "caf\xc3\xa9 \xef\xb7\x90 \xff",
        "a, b 2x,c.png 1x",
        "color: red; /* x */",
    };
    const std::array<Kind, 8> kinds{Kind::string, Kind::html, Kind::html_attr, Kind::js,
                                    Kind::js_str, Kind::css,  Kind::url,       Kind::srcset};
    int checked = 0;
    for (const auto& [name, call] : escaper_functions()) {
        const TextFilter filter = escaper_text_filter(name);
        if (!filter) continue;
        ++checked;
        for (std::string_view in : inputs) {
            for (Kind k : kinds) {
                const Value arg = Value::content(k, in);
                const Value expected = call(std::span<const Value>(&arg, 1));
                std::string out = "prefix:";
                const bool changed = filter(in, k, out);
                const std::string got = changed ? out.substr(7) : std::string(in);
                EXPECT_EQ(got, expected.text()) << name << " on \"" << in << "\"";
                if (!changed) {
                    EXPECT_EQ(out, "prefix:") << name << " wrote but said unchanged";
                }
                EXPECT_EQ(expected.kind(), Kind::string) << name;
            }
        }
    }
    EXPECT_EQ(checked, 15);
    EXPECT_EQ(escaper_text_filter("_eval_args_"), nullptr);
    EXPECT_EQ(escaper_text_filter("_html_template_jsvalescaper"), nullptr);
}

}  // namespace
}  // namespace rookery::tmpl::escape
