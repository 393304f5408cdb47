/*
 * Tests Set, which gathers trees from repeated parse calls into one name space, runs an optional
 * prepare hook once before the first execute, and then renders named templates into a string. The
 * tests cover lookup, redefinition across parses, rollback of a failed parse, custom delimiters,
 * function tables over builtins, the hook's single run and its rewriting of trees, a kept hook
 * failure, concurrent execution and randomly broken input. Once execute has run, parse is refused.
 */
#include "rookery/template/set.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace rookery::tmpl {
namespace {

using value::Map;
using value::Value;

// Returns the rendered text; execute throws ExecError for a name the set lacks.
std::string exec(const Set& set, std::string_view name, const Value& data = Value()) {
    std::string out;
    set.execute(name, data, out);
    return out;
}

TEST(Set, ParsesDefinesAndLooksUp) {
    Set set;
    set.parse("index.tpl", "{{define \"header\"}}H{{.}}{{end}}[{{template \"header\" .X}}]");
    set.parse("part.tpl", "P");
    // names() lists templates defined inside a text alongside the parsed names, here
    // alphabetically.
    EXPECT_EQ(set.names(), (std::vector<std::string>{"header", "index.tpl", "part.tpl"}));
    EXPECT_TRUE(set.contains("header"));
    EXPECT_EQ(set.lookup("nope"), nullptr);
    EXPECT_EQ(exec(set, "index.tpl", Map{{"X", 1}}), "[H1]");
    EXPECT_EQ(exec(set, "header", 2), "H2");
    try {
        exec(set, "missing.tpl");
        ADD_FAILURE() << "executed";
    } catch (const ExecError& e) {
        // The message names index.tpl, the first template parsed into this set, besides the
        // missing name.
        EXPECT_STREQ(
            e.what(),
            "template: no template \"missing.tpl\" associated with template \"index.tpl\"");
    }
}

// Across separate parse calls a non-empty define replaces the earlier one and a whitespace-only
// define is ignored. Two non-empty defines in one text are refused, reported under that text's
// name d.
TEST(Set, RedefinitionRules) {
    Set set;
    set.parse("a", "{{define \"x\"}}one{{end}}");
    set.parse("b", "{{define \"x\"}}two{{end}}");  // a later parse replaces
    set.parse("c", "{{define \"x\"}}  {{end}}");   // an empty one does not
    EXPECT_EQ(exec(set, "x"), "two");
    // a held only a define, so its own body is empty.
    EXPECT_EQ(exec(set, "a"), "");
    try {
        Set other;
        other.parse("d", "{{define \"y\"}}1{{end}}{{define \"y\"}}2{{end}}");
        ADD_FAILURE() << "accepted";
    } catch (const ParseError& e) {
        EXPECT_STREQ(e.what(), "template: d:1: template: multiple definition of template \"y\"");
    }
}

// The failing text defines z before reaching {{if}}, yet z is absent afterwards and a still
// renders A: a parse adds all of its trees or none.
TEST(Set, FailedParseLeavesSetUnchanged) {
    Set set;
    set.parse("a", "A");
    EXPECT_THROW(set.parse("a", "{{define \"z\"}}z{{end}}{{if}}"), ParseError);
    EXPECT_FALSE(set.contains("z"));
    EXPECT_EQ(exec(set, "a"), "A");
}

TEST(Set, OwnDelimiters) {
    // With << and >> as delimiters, {{.A}} is plain text, while trim markers, comments, template
    // and define work in the new form; trimming around the comment joins {{.A}} to (v).
    Set set({}, Delims{"<<", ">>"});
    set.parse("t",
              "<<.A>> {{.A}} <<- /* c */ ->> <<template \"u\" .A>><<define \"u\">>(<<.>>)<<end>>");
    EXPECT_EQ(exec(set, "t", Map{{"A", "v"}}), "v {{.A}}(v)");
}

// The table's eq compares text forms, so eq 1 "1" is true, upper is added, and builtin and still
// returns its last argument 2. A Set without upper refuses it when parsing.
TEST(Set, TableFunctionsWinOverBuiltins) {
    FuncMap funcs;
    funcs["eq"] =
        Func{[](std::span<const Value> a) { return Value(a[0].to_string() == a[1].to_string()); },
             2, false};
    funcs["upper"] =
        Func{[](std::span<const Value> a) {
                 std::string s(a[0].text());
                 for (char& c : s)
                     c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                 return Value(s);
             },
             1, false};
    Set set(funcs);
    set.parse("t", "{{eq 1 \"1\"}} {{upper \"ab\"}} {{and 1 2}}");
    EXPECT_EQ(exec(set, "t"), "true AB 2");
    try {
        Set plain;
        plain.parse("t", "{{upper \"x\"}}");
        ADD_FAILURE() << "accepted";
    } catch (const ParseError& e) {
        EXPECT_STREQ(e.what(), "template: t:1: function \"upper\" not defined");
    }
}

// The hook gets the Set at the first execute and may add functions and trees and edit parsed nodes
// in place. Here every action of t gains a _wrap stage and the template call points at a copy of u
// with its first text changed, so <1>[1] becomes <(1)>{1].
TEST(Set, PrepareHookRunsOnceAndCanRewriteTrees) {
    Set set;
    set.parse("t", "<{{.}}>{{template \"u\" .}}");
    set.parse("u", "[{{.}}]");
    int runs = 0;
    set.set_prepare([&runs](Set& s) {
        ++runs;
        s.add_func("_wrap", Func{[](std::span<const Value> a) {
                                     return Value("(" + a[0].to_string() + ")");
                                 },
                                 1, false});
        // Pipe every action of "t" through _wrap, and point its template
        // call at a derived copy of "u".
        for (auto& node : s.find_tree("t")->root->nodes) {
            if (node->type == NodeType::action) {
                auto& pipe = *static_cast<ActionNode&>(*node).pipe;
                // Appended as the last stage, so the action's current value becomes _wrap's
                // argument.
                auto cmd = std::make_unique<CommandNode>(pipe.pos);
                cmd->args.push_back(std::make_unique<IdentifierNode>(pipe.pos, "_wrap"));
                pipe.cmds.push_back(std::move(cmd));
            } else if (node->type == NodeType::template_) {
                static_cast<TemplateNode&>(*node).name = "u$derived";
            }
        }
        auto derived = copy_tree(*s.find_tree("u"));
        derived->name = "u$derived";
        static_cast<TextNode&>(*derived->root->nodes[0]).text = "{";
        s.add_tree(std::move(derived));
    });
    EXPECT_EQ(exec(set, "t", 1), "<(1)>{1]");
    EXPECT_EQ(exec(set, "t", 2), "<(2)>{2]");
    // Two executes, one hook run.
    EXPECT_EQ(runs, 1);
    // Once executed, the set refuses further parse with an Error.
    try {
        set.parse("v", "x");
        ADD_FAILURE() << "parsed after execute";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "template: cannot Parse after Execute");
    }
}

// A throw from the hook is kept: each later execute rethrows the same error without running the
// hook again.
TEST(Set, PrepareFailureIsKept) {
    Set set;
    set.parse("t", "x");
    int runs = 0;
    set.set_prepare([&runs](Set&) {
        ++runs;
        throw Error("html/template:t: escaping failed");
    });
    for (int i = 0; i < 3; ++i) {
        try {
            exec(set, "t");
            ADD_FAILURE() << "executed";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "html/template:t: escaping failed");
        }
    }
    EXPECT_EQ(runs, 1);
}

// Eight threads run 500 executes each against one Set and one data value; any output differing
// from the expected text counts as wrong. The hook must still have run exactly once, so the
// first-execute preparation must hold up under concurrent callers.
TEST(Set, ExecutesFromManyThreadsAtOnce) {
    Set set;
    std::atomic<int> prepared{0};
    set.set_prepare([&prepared](Set&) { ++prepared; });
    set.parse("t",
              "{{define \"row\"}}<{{.}}>{{end}}{{range .L}}{{template \"row\" .}}{{end}}{{printf "
              "\"%05d\" .N}}");
    Value data = Map{{"L", value::List{1, "a", 2.5}}, {"N", 42}};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                std::string out;
                set.execute("t", data, out);
                if (out != "<1><a><2.5>00042") ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(prepared.load(), 1);
}

// Truncated and mutated templates must give a parse error (or parse) and
// never crash or hang; those that parse must execute or fail cleanly.
TEST(Set, MalformedTemplatesNeverCrash) {
    const std::vector<std::string> seeds = {
        "{{define \"x\"}}{{range $i, $e := .L}}{{if eq $i 0}}{{$e}}{{else if "
        ".}}{{break}}{{end}}{{end}}{{end}}",
        "a {{- /* c */ -}} b {{with $x := .A}}{{$x.B | printf \"%q\" | len}}{{else with "
        ".C}}c{{end}}",
        "{{block \"b\" .}}{{(index .M \"k\").F}} {{call .G 1 2}} {{1.5e3}} {{'\\n'}} {{`raw`}} "
        "{{-3}}{{end}}",
        "{{template \"b\" (slice .S 1 2)}}{{and 1 (or 0 nil)}}{{not .X}}{{html .Y}}{{js "
        ".Z}}{{urlquery .W}}",
    };
    const std::string alphabet = "{}()$.|:=\"'`-/* \n\tabcdefiklnoprstuw0123456789,";
    // A fixed seed makes the mutations, and so any failure, repeatable.
    std::mt19937 rng(12345);
    Value data = Map{{"L", value::List{1, 2}}, {"A", Map{{"B", "b"}}}, {"S", "str"}};
    int parsed = 0;
    // One deadline covers the whole run and is checked before each input, so slow parsing or
    // execution fails at the next check.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (const auto& seed : seeds) {
        std::vector<std::string> inputs;
        // Every prefix of the seed, from empty to whole, covers truncation.
        for (std::size_t n = 0; n <= seed.size(); ++n) inputs.push_back(seed.substr(0, n));
        for (int m = 0; m < 400; ++m) {
            std::string s = seed;
            // One to four edits, each a replacement, a removal of one to three bytes (erase stops
            // at the end), or an insertion, all drawn from the alphabet above.
            int edits = 1 + static_cast<int>(rng() % 4);
            for (int e = 0; e < edits && !s.empty(); ++e) {
                std::size_t at = rng() % s.size();
                switch (rng() % 3) {
                    case 0:
                        s[at] = alphabet[rng() % alphabet.size()];
                        break;
                    case 1:
                        s.erase(at, 1 + rng() % 3);
                        break;
                    default:
                        s.insert(at, 1, alphabet[rng() % alphabet.size()]);
                        break;
                }
            }
            inputs.push_back(s);
        }
        for (const auto& input : inputs) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "too slow: " << input;
            Set set;
            try {
                set.parse("f", input);
            } catch (const ParseError& e) {
                // rfind(prefix, 0) == 0 is a starts-with test: parse errors must carry the
                // template name f.
                EXPECT_EQ(std::string(e.what()).rfind("template: f:", 0), 0u) << e.what();
                continue;
            }
            ++parsed;
            std::string out;
            try {
                set.execute("f", data, out);
            } catch (const ExecError& e) {
                EXPECT_EQ(std::string(e.what()).rfind("template: ", 0), 0u) << e.what();
            }
        }
    }
    // At least one input must parse, so the execute path is exercised too.
    EXPECT_GT(parsed, 0);
}

}  // namespace
}  // namespace rookery::tmpl
