/*
 * Checks attr_type, which maps an attribute name to the kind of content its value holds.
 */
#include "rookery/template/escape/attr.hpp"

#include <gtest/gtest.h>

namespace rookery::tmpl::escape {
namespace {

TEST(AttrType, ClassifiesAttributeNames) {
    // The table shows the rules: an "on" prefix means JavaScript, and a "data-" prefix is dropped
    // before classifying. Namespaced names such as "svg:href" and "xmlns:svg", and names
    // containing "uri" or "url", give URLs; unknown names are plain.
    const std::pair<const char*, Content> cases[] = {
        {"href", Content::url},        {"src", Content::url},         {"action", Content::url},
        {"style", Content::css},       {"onclick", Content::js},      {"onmouseover", Content::js},
        {"on", Content::js},           {"srcset", Content::srcset},   {"srcdoc", Content::html},
        {"type", Content::unsafe},     {"rel", Content::unsafe},      {"title", Content::plain},
        {"class", Content::plain},     {"data-action", Content::url}, {"data-src", Content::url},
        {"data-onclick", Content::js}, {"data-foo", Content::plain},  {"xmlns", Content::url},
        {"xmlns:svg", Content::url},   {"svg:href", Content::url},    {"xlink:href", Content::url},
        {"g:tweeturl", Content::url},  {"imageuri", Content::url},    {"unknown", Content::plain},
    };
    for (const auto& [name, want] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(attr_type(name), want);
    }
}

}  // namespace
}  // namespace rookery::tmpl::escape
