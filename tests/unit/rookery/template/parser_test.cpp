/*
 * Exercises the template parser through parse(), which takes a template name, the source text, two
 * empty strings and a predicate for accepted function names, and returns a TreeSet of named trees
 * or throws ParseError. Most tests are tables: trees printed back as text, or exact error
 * messages. Each case's exception is caught inside its loop, so one bad case does not hide the
 * rest. Other tests check node positions and lines, how number literals become typed constants,
 * limits on nesting depth, and the unquote helper.
 */
#include "rookery/template/parser.hpp"

#include <gtest/gtest.h>

#include "rookery/template/funcs.hpp"

namespace rookery::tmpl {
namespace {

// Function-name predicate for parse: a name passes when builtins() holds it or it is foo or bar.
// Any other identifier in a test template is refused at parse time, which the {{undefined}} error
// case depends on.
bool known(std::string_view name) {
    return builtins().count(std::string(name)) > 0 || name == "foo" || name == "bar";
}

// The trees as "name=text" joined by "|", in name order.
std::string parse_to_string(std::string_view text) {
    // define and block add trees under their own names, so every tree in the set is printed, not
    // only test; a ParseError propagates to the caller.
    TreeSet trees = parse("test", text, "", "", known);
    std::string out;
    for (const auto& [name, tree] : trees) {
        // The bar goes only between entries, so a set holding one empty tree prints as test=
        // alone.
        if (!out.empty()) out += "|";
        // to_string prints a tree in a normal form rather than echoing the input: comments and
        // trim markers vanish, raw strings print quoted, and else-if or else-with chains print as
        // a nested block inside else.
        out += name + "=" + to_string(*tree->root);
    }
    return out;
}

// A block becomes a tree of its own name holding the body, plus a {{template}} call with the same
// argument in its place, hence b=inner beside test={{template "b" .}}. The last two cases show a
// repeated define within one text is accepted when one body is empty or only spaces, the non-empty
// body winning.
TEST(Parser, TreesPrintBack) {
    struct Case {
        const char* input;
        const char* want;
    } cases[] = {
        {"", "test="},
        {"some text", "test=some text"},
        {"{{/*\n\n\n*/}}", "test="},
        {"{{.X}}", "test={{.X}}"},
        {"{{.X.Y.Z}}", "test={{.X.Y.Z}}"},
        {"{{$}}", "test={{$}}"},
        {"{{$x := .X}}{{$x.Y}}", "test={{$x := .X}}{{$x.Y}}"},
        {"{{$x := 1}}{{$x = 2}}", "test={{$x := 1}}{{$x = 2}}"},
        {"{{foo 1 2.5 -3 0x1F 'a' 1+2i \"s\" `r` true nil .}}",
         "test={{foo 1 2.5 -3 0x1F 'a' 1+2i \"s\" `r` true nil .}}"},
        {"{{.X | foo \"%s\" | bar}}", "test={{.X | foo \"%s\" | bar}}"},
        {"{{(foo .X).Y}}", "test={{(foo .X).Y}}"},
        {"{{foo (bar 1) (.X)}}", "test={{foo (bar 1) (.X)}}"},
        {"{{foo.X}}", "test={{foo.X}}"},
        {"{{if .X}}a{{end}}", "test={{if .X}}a{{end}}"},
        {"{{if .X}}a{{else}}b{{end}}", "test={{if .X}}a{{else}}b{{end}}"},
        {"{{if .X}}a{{else if .Y}}b{{else}}c{{end}}",
         "test={{if .X}}a{{else}}{{if .Y}}b{{else}}c{{end}}{{end}}"},
        {"{{with .X}}a{{else with .Y}}b{{end}}",
         "test={{with .X}}a{{else}}{{with .Y}}b{{end}}{{end}}"},
        {"{{range .X}}a{{else}}b{{end}}", "test={{range .X}}a{{else}}b{{end}}"},
        {"{{range $i, $e := .X}}{{$i}}{{$e}}{{end}}",
         "test={{range $i, $e := .X}}{{$i}}{{$e}}{{end}}"},
        {"{{range $e := .X}}{{$e}}{{end}}", "test={{range $e := .X}}{{$e}}{{end}}"},
        {"{{range .X}}{{break}}{{continue}}{{end}}",
         "test={{range .X}}{{break}}{{continue}}{{end}}"},
        {"{{template `x`}}", "test={{template \"x\"}}"},
        {"{{template \"x\" .Y | foo}}", "test={{template \"x\" .Y | foo}}"},
        {"{{define \"x\"}}X{{end}}body", "test=body|x=X"},
        {"{{block \"b\" .}}inner{{end}}", "b=inner|test={{template \"b\" .}}"},
        {"a {{- 3 -}} b", "test=a{{3}}b"},
        {"{{define \"x\"}}{{end}}{{define \"x\"}}ok{{end}}", "test=|x=ok"},
        {"{{define \"x\"}}ok{{end}}{{define \"x\"}} {{end}}", "test=|x=ok"},
    };
    // ADD_FAILURE reports an unexpected ParseError with its input and message and lets the loop go
    // on, where an uncaught throw would end the whole test.
    for (const auto& c : cases) {
        try {
            EXPECT_EQ(parse_to_string(c.input), c.want) << "input: " << c.input;
        } catch (const ParseError& e) {
            ADD_FAILURE() << "input: " << c.input << ": " << e.what();
        }
    }
}

// Each message reads template: name:line: detail. The scoping cases show that a variable declared
// in with, or inside a define body, is gone after its end. They also show that a block body counts
// as outside an enclosing range, so {{break}} inside it is refused.
TEST(Parser, ErrorTexts) {
    struct Case {
        const char* input;
        const char* want;
    } cases[] = {
        {"{{if .X}}hello", "template: test:1: unexpected EOF"},
        {"{{end}}", "template: test:1: unexpected {{end}}"},
        {"{{else}}", "template: test:1: unexpected {{else}}"},
        {"{{if .X}}a{{else}}b{{else}}c{{end}}", "template: test:1: expected end; found {{else}}"},
        {"{{template .X}}", "template: test:1: unexpected \".X\" in template clause"},
        {"{{template .}}", "template: test:1: unexpected <.> in template clause"},
        {"{{template}}", "template: test:1: unexpected \"}}\" in template clause"},
        {"{{define \"x\"}}", "template: test:1: unexpected EOF"},
        {"{{define x}}{{end}}", "template: test:1: unexpected \"x\" in define clause"},
        {"{{block \"b\"}}x{{end}}", "template: test:1: missing value for block clause"},
        {"{{undefined}}", "template: test:1: function \"undefined\" not defined"},
        {"{{$x}}", "template: test:1: undefined variable \"$x\""},
        {"{{with $x := 4}}{{end}}{{$x}}", "template: test:1: undefined variable \"$x\""},
        {"{{define \"x\"}}{{$y := 1}}{{end}}{{$y}}", "template: test:1: undefined variable \"$y\""},
        {"{{printf 3, 4}}", "template: test:1: unexpected \",\" in operand"},
        {"{{.X | true}}", "template: test:1: non executable command in pipeline stage 2"},
        {"{{.X | foo | 3}}", "template: test:1: non executable command in pipeline stage 3"},
        {"{{\"x\".Y}}", "template: test:1: unexpected . after term \"\\\"x\\\"\""},
        {"{{true.Y}}", "template: test:1: unexpected . after term \"true\""},
        {"{{if}}{{end}}", "template: test:1: missing value for if"},
        {"{{range}}{{end}}", "template: test:1: missing value for range"},
        {"{{foo ( )}}", "template: test:1: missing value for parenthesized pipeline"},
        {"{{define \"x\"}}a{{end}}{{define \"x\"}}b{{end}}",
         "template: test:1: template: multiple definition of template \"x\""},
        {"{{break}}", "template: test:1: {{break}} outside {{range}}"},
        {"{{continue}}", "template: test:1: {{continue}} outside {{range}}"},
        {"{{range .}}{{break 1}}{{end}}", "template: test:1: unexpected \"1\" in {{break}}"},
        {"{{range .}}{{block \"b\" .}}{{break}}{{end}}{{end}}",
         "template: test:1: {{break}} outside {{range}}"},
        {"{{range $a, $b, $c := .}}{{end}}", "template: test:1: too many declarations in range"},
        {"{{with $a, $b := .}}{{end}}", "template: test:1: too many declarations in with"},
        {"{{range $a, 3}}{{end}}", "template: test:1: range can only initialize variables"},
        {"{{if .X}}{{define \"y\"}}{{end}}{{end}}",
         "template: test:1: unexpected <define> in command"},
        {"{{\"\\q\"}}", "template: test:1: invalid syntax"},
        {"{{'ab'}}", "template: test:1: malformed character constant: 'ab'"},
        {"{{08}}", "template: test:1: integer overflow: \"08\""},
        {"{{0x}}", "template: test:1: illegal number syntax: \"0x\""},
        {"{{99999999999999999999}}",
         "template: test:1: integer overflow: \"99999999999999999999\""},
        {"{{1__0}}", "template: test:1: illegal number syntax: \"1__0\""},
        {"{{foo}", "template: test:1: bad character U+007D '}'"},
        {"{{.X 3k}}", "template: test:1: bad number syntax: \"3k\""},
        {"x\n\n{{.X", "template: test:3: unclosed action"},
        {"{{.X\n\n", "template: test:3: unclosed action started at test:1"},
        {"{{\"abc\n\"}}", "template: test:1: unterminated quoted string"},
        {"{{foo \"abcdefghijklmnop\"=}}", "template: test:1: unexpected \"=\" in operand"},
        {"{{template \"abcdefghijklm\" = }}",
         "template: test:1: unexpected \"=\" in template clause"},
        {"{{$x := `abcdefghijklmn` `b`}}{{$x = }}", "template: test:1: missing value for command"},
    };
    // A case passes only if parse throws and the message matches exactly; a normal return is
    // reported as accepted, since every input in this table must be refused.
    for (const auto& c : cases) {
        try {
            parse("test", c.input, "", "", known);
            ADD_FAILURE() << "accepted: " << c.input;
        } catch (const ParseError& e) {
            EXPECT_STREQ(e.what(), c.want) << "input: " << c.input;
        }
    }
}

// Each input places a 16-letter quoted string next to the fault, yet only the else case names that
// token, and there it is cut. The first ten characters (the quote and abcdefghi) are kept and ...
// follows. The other messages name a different token or none.
TEST(Parser, LongTokensAreCutInErrors) {
    try {
        parse("test", "{{if \"abcdefghijklmnop\" )}}", "", "", known);
        ADD_FAILURE() << "accepted";
    } catch (const ParseError& e) {
        EXPECT_STREQ(e.what(), "template: test:1: unexpected right paren");
    }
    try {
        parse("test", "{{with (foo 1 \"abcdefghijklmnop\"}}", "", "", known);
        ADD_FAILURE() << "accepted";
    } catch (const ParseError& e) {
        EXPECT_STREQ(e.what(), "template: test:1: unclosed left paren");
    }
    try {
        parse("test", "{{range .X \"abcdefghijklmnop\" := 3}}", "", "", known);
        ADD_FAILURE() << "accepted";
    } catch (const ParseError& e) {
        EXPECT_STREQ(e.what(), "template: test:1: unexpected \":=\" in operand");
    }
    try {
        parse("test", "{{template \"x\" \"abcdefghijklmnop\" \"abcdefghijklmnop\" :}}", "", "",
              known);
        ADD_FAILURE() << "accepted";
    } catch (const ParseError& e) {
        EXPECT_STREQ(e.what(), "template: test:1: expected :=");
    }
    try {
        parse("test", "{{\"x\" | \"abcdefghijklmnop\"}}", "", "", known);
        ADD_FAILURE() << "accepted";
    } catch (const ParseError& e) {
        EXPECT_STREQ(e.what(), "template: test:1: non executable command in pipeline stage 2");
    }
    try {
        parse("test", "{{range `abcdefghijklmnop` | else}}", "", "", known);
        ADD_FAILURE() << "accepted";
    } catch (const ParseError& e) {
        EXPECT_STREQ(e.what(), "template: test:1: unexpected <else> in range");
    }
    try {
        parse("test", "{{foo 1 | \"abcdefghijklmnop\" | (}}", "", "", known);
        ADD_FAILURE() << "accepted";
    } catch (const ParseError& e) {
        EXPECT_STREQ(e.what(), "template: test:1: unclosed left paren");
    }
    try {
        parse("test", "{{if \"abcdefghijklmnop\" }}{{else \"abcdefghijklmnop\"}}", "", "", known);
        ADD_FAILURE() << "accepted";
    } catch (const ParseError& e) {
        EXPECT_STREQ(e.what(), "template: test:1: unexpected \"\\\"abcdefghi\"... in else");
    }
}

TEST(Parser, NodesCarryPositionsAndLines) {
    TreeSet trees = parse("test", "ab\n{{if .X}}{{.Y.Z}}{{end}}", "", "", known);
    const ListNode& root = *trees.at("test")->root;
    ASSERT_EQ(root.nodes.size(), 2u);
    // nodes[0] is the text ab plus newline and nodes[1] the if; that text is 3 bytes, so {{if
    // starts at offset 3 and .X at 8.
    const auto& if_node = static_cast<const IfNode&>(*root.nodes[1]);
    // Lines count from 1; the one newline before the action makes this 2.
    EXPECT_EQ(if_node.line, 2);
    EXPECT_EQ(if_node.pos, 8u);  // where the pipeline starts
    const auto& action = static_cast<const ActionNode&>(*if_node.list->nodes[0]);
    const auto& field = *action.pipe->cmds[0]->args[0];
    EXPECT_EQ(field.type, NodeType::field);
    EXPECT_EQ(field.pos, 16u);  // the last field's token, as the engine keeps it
    // location turns a pos into name:line:column, the column being pos minus the offset where its
    // line starts: {{.Y.Z}} begins at 12, .Z's token at 16, and 16 - 3 = 13.
    EXPECT_EQ(location(*trees.at("test"), field), "test:2:13");
}

// Every literal becomes a NumberNode whose constant has one type. Decimal, hex, binary, octal with
// 0o or a leading zero, underscored digits and character literals ('a' is 97) give int. A fraction
// or exponent gives float64 (1e3 is 1000). An imaginary part, even zero, gives complex128. A value
// too large for int, as the last integer here, sets overflows instead.
TEST(Parser, NumbersAsConstants) {
    TreeSet trees = parse(
        "test", "{{foo 1 1.5 0x10 'a' 1e3 2i 0i 1_000 0b101 0o17 017 18446744073709551615 1+0i}}",
        "", "", known);
    const auto& cmd =
        *static_cast<const ActionNode&>(*trees.at("test")->root->nodes[0]).pipe->cmds[0];
    std::vector<std::string> got;
    // Starts at 1 because args[0] is the identifier foo itself.
    for (std::size_t i = 1; i < cmd.args.size(); ++i) {
        const auto& n = static_cast<const NumberNode&>(*cmd.args[i]);
        got.push_back(n.overflows
                          ? "overflow"
                          : std::string(n.constant.type_name()) + ":" + n.constant.to_string());
    }
    std::vector<std::string> want = {"int:1",
                                     "float64:1.5",
                                     "int:16",
                                     "int:97",
                                     "float64:1000",
                                     "complex128:(0+2i)",
                                     "complex128:(0+0i)",
                                     "int:1000",
                                     "int:5",
                                     "int:15",
                                     "int:15",
                                     "overflow",
                                     "complex128:(1+0i)"};
    EXPECT_EQ(got, want);
}

TEST(Parser, DeepNestingIsRefused) {
    // 5000 open parentheses end with the depth limit's own message, not an unclosed paren or
    // action error.
    std::string deep(5000, '(');
    try {
        parse("test", "{{" + deep + "1", "", "", known);
        ADD_FAILURE() << "accepted";
    } catch (const ParseError& e) {
        EXPECT_STREQ(e.what(), "template: test:1: max expression depth exceeded");
    }
    std::string ifs;
    // These if blocks are never closed, so any ParseError passes; the case requires only that deep
    // block nesting ends in an exception.
    for (int i = 0; i < 3000; ++i) ifs += "{{if 1}}";
    EXPECT_THROW(parse("test", ifs, "", "", known), ParseError);
}

TEST(Parser, Unquote) {
    std::string out;
    EXPECT_TRUE(unquote("\"a\\tb\\u00e9\\x41\\101\\\\\\\"\"", out));
    EXPECT_EQ(out, "a\tbéAA\\\"");
    EXPECT_TRUE(unquote("`a\\n\r`", out));
    EXPECT_EQ(out, "a\\n");
    EXPECT_FALSE(unquote("\"\\'\"", out));
    EXPECT_FALSE(unquote("\"\\400\"", out));
    EXPECT_FALSE(unquote("\"\\ud800\"", out));
    EXPECT_FALSE(unquote("\"abc", out));
}

}  // namespace
}  // namespace rookery::tmpl
