#include "rookery/template/escape/pipeline.hpp"

#include <gtest/gtest.h>

#include "rookery/template/escape/funcs.hpp"
#include "rookery/template/set.hpp"

namespace rookery::tmpl::escape {
namespace {

// The action of a one-action template after appending escapers to it.
std::string rewritten(std::string_view action, std::vector<std::string> escapers) {
    // The parser knows the escaper names only when the table has them.
    FuncMap funcs;
    for (const auto& [name, f] : escaper_functions()) funcs[name] = Func{f, 0, true};
    Set set(funcs);
    set.parse("t", action);
    auto& node = *set.find_tree("t")->root->nodes.at(0);
    auto& a = static_cast<ActionNode&>(node);
    ensure_pipeline_contains(*a.pipe, std::move(escapers));
    return to_string(a);
}

TEST(Pipeline, AppendsEscapersAndMergesPredefinedOnes) {
    const std::string html = "_html_template_htmlescaper";
    const std::string attr = "_html_template_attrescaper";
    const std::string url = "_html_template_urlescaper";
    const std::string norm = "_html_template_urlnormalizer";
    const std::string filter = "_html_template_urlfilter";
    EXPECT_EQ(rewritten("{{.X}}", {html}), "{{.X | _html_template_htmlescaper}}");
    EXPECT_EQ(rewritten("{{.X}}", {}), "{{.X}}");
    EXPECT_EQ(rewritten("{{.X | html}}", {html}), "{{.X | html}}");
    EXPECT_EQ(rewritten("{{.X | html}}", {"_html_template_jsvalescaper", attr}),
              "{{.X | _html_template_jsvalescaper | html}}");
    EXPECT_EQ(rewritten("{{html .X .Y}}", {html}), "{{_eval_args_ .X .Y | html}}");
    EXPECT_EQ(rewritten("{{.X | urlquery}}", {url, attr}),
              "{{.X | urlquery | _html_template_attrescaper}}");
    // The normaliser may give way to urlquery, which is stricter.
    EXPECT_EQ(rewritten("{{.X | urlquery}}", {filter, norm, attr}),
              "{{.X | _html_template_urlfilter | urlquery | _html_template_attrescaper}}");
    EXPECT_EQ(rewritten("{{urlquery .X}}", {html}),
              "{{_eval_args_ .X | urlquery | _html_template_htmlescaper}}");
    // Escapers the pipeline already has are not added twice.
    EXPECT_EQ(rewritten("{{.X | _html_template_htmlescaper}}", {html}),
              "{{.X | _html_template_htmlescaper}}");
}

TEST(Pipeline, PredefinedEscapersAreHtmlAndUrlquery) {
    EXPECT_TRUE(is_predefined_escaper("html"));
    EXPECT_TRUE(is_predefined_escaper("urlquery"));
    EXPECT_FALSE(is_predefined_escaper("js"));
    EXPECT_FALSE(is_predefined_escaper("print"));
}

}  // namespace
}  // namespace rookery::tmpl::escape
