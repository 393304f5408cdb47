/*
 * Checks the escaper's Context: its printed form, the suffix mangle appends to template names,
 * equality, and nudge. It also checks how Error::text names where an error arose.
 */
#include "rookery/template/escape/context.hpp"

#include <gtest/gtest.h>

namespace rookery::tmpl::escape {
namespace {

TEST(Context, PrintsAsTheEngineDoes) {
    // A default Context prints every field at its first value, with <nil> for the absent error.
    EXPECT_EQ(to_string(Context{}),
              "{stateText delimNone urlPartNone jsCtxRegexp attrNone elementNone <nil>}");
    Context c;
    c.state = State::attr;
    c.delim = Delim::space_or_tag_end;
    c.url_part = UrlPart::query_or_frag;
    c.js_ctx = JsCtx::div_op;
    c.attr = Attr::srcset;
    c.element = Element::script;
    EXPECT_EQ(to_string(c),
              "{stateAttr delimSpaceOrTagEnd urlPartQueryOrFrag jsCtxDivOp "
              "attrSrcset elementScript <nil>}");
    auto err = std::make_shared<Error>();
    err->name = "t";
    err->description = "boom";
    // error_context yields the error state and prints the error's text in the last slot.
    EXPECT_EQ(to_string(error_context(err)),
              "{stateError delimNone urlPartNone jsCtxRegexp attrNone elementNone "
              "html/template:t: boom}");
}

TEST(Context, MangledNamesNameEveryNonDefaultField) {
    Context c;
    // A default Context leaves the name unchanged. Otherwise "$htmltemplate_" is appended,
    // followed by each non-default field joined by "_".
    EXPECT_EQ(mangle(c, "row"), "row");
    c.state = State::rcdata;
    c.element = Element::textarea;
    EXPECT_EQ(mangle(c, "row"), "row$htmltemplate_stateRCDATA_elementTextarea");
    Context u;
    u.state = State::url;
    u.delim = Delim::double_quote;
    u.url_part = UrlPart::pre_query;
    u.js_ctx = JsCtx::unknown;
    u.attr = Attr::url;
    EXPECT_EQ(mangle(u, "x"),
              "x$htmltemplate_stateURL_delimDoubleQuote_urlPartPreQuery_jsCtxUnknown_attrURL");
}

TEST(Context, EqualityIgnoresBraceDepth) {
    Context a, b;
    // js_brace_depth is left out of ==, so a nonzero depth alone keeps two contexts equal.
    a.js_brace_depth = {1};
    EXPECT_EQ(a, b);
    b.js_ctx = JsCtx::div_op;
    EXPECT_NE(a, b);
}

TEST(Context, NudgeMovesToWhereAnActionWrites) {
    Context tag;
    tag.state = State::tag;
    EXPECT_EQ(nudge(tag).state, State::attr_name);
    Context before;
    before.state = State::before_value;
    before.attr = Attr::url;
    // Before a value, nudge enters the value state that matches attr (here url), with an unquoted
    // delimiter, and clears attr.
    const Context v = nudge(before);
    EXPECT_EQ(v.state, State::url);
    EXPECT_EQ(v.delim, Delim::space_or_tag_end);
    EXPECT_EQ(v.attr, Attr::none);
    Context after;
    after.state = State::after_name;
    after.attr = Attr::script;
    // After a name, nudge moves to attr_name and drops the attribute kind.
    EXPECT_EQ(nudge(after).state, State::attr_name);
    EXPECT_EQ(nudge(after).attr, Attr::none);
}

TEST(Error, TextNamesWhereItCanBeFound) {
    Error e;
    e.description = "d";
    EXPECT_EQ(e.text(), "html/template: d");
    e.name = "t";
    EXPECT_EQ(e.text(), "html/template:t: d");
    e.line = 3;
    EXPECT_EQ(e.text(), "html/template:t:3: d");
    // A location replaces both the name and the line in the prefix.
    e.location = "page.tpl:3:14";
    EXPECT_EQ(e.text(), "html/template:page.tpl:3:14: d");
}

}  // namespace
}  // namespace rookery::tmpl::escape
