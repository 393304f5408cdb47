/*
 * Drives the template engine end to end: each case parses one template text under the name "t" in
 * a fresh Set that holds some extra test functions, executes it against a fixed data map, and
 * compares the output, or the prefixed error text, with the expected string. The data and the
 * function table are rebuilt for every case, so no case can see templates or values left by
 * another. Cases are grouped by feature: fields and constants, variables, conditions, range,
 * nested templates, functions and exact error texts. A last test checks what the caller's output
 * string holds after an execution fails.
 */
#include "rookery/template/exec.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "rookery/template/set.hpp"

namespace rookery::tmpl {
namespace {

using value::List;
using value::Map;
using value::Value;

// The data every case runs against; templates reach its keys as .Name. The printed map lists keys
// in sorted order whatever order they are given in here, as M's b-then-a entries printing as
// map[a:1 b:2] show.
Value test_data() {
    return Map{
        {"Website", "example.org"},
        {"Email", "a@example.org"},
        {"T", true},
        {"F", false},
        {"Zero", 0},
        {"Str", "x"},
        {"Html", Value::html("<b>")},
        {"L", List{1, 2, 3}},
        {"Empty", List{}},
        {"M", Map{{"b", 2}, {"a", 1}}},
        {"A", Map{{"B", 1}, {"C", Map{{"D", "deep"}}}}},
        {"Nil", Value::nil()},
        {"NilList", List{Value::nil()}},
        {"F2", value::Function([](std::span<const Value> args) {
             // Doubles its first argument read as an integer, or gives 0 when called with none, so
             // {{call .F2 21}} prints 42.
             return Value(args.empty() ? 0 : args[0].as_int() * 2);
         })},
    };
}

// Extra functions that sit beside the builtins. Each one is built to exercise one calling path:
// failures, typed parameters, variadic arguments and pipelines.
FuncMap test_funcs() {
    FuncMap f;
    // Throws a plain runtime_error, which the executor reports with an "error calling boom: "
    // prefix, as the {{boom}} case expects.
    f["boom"] =
        Func{[](std::span<const Value>) -> Value { throw std::runtime_error("kaput"); }, 0, false};
    // Throws an ArgumentError, whose text is reported as it stands with no "error calling" prefix
    // (see the {{typed 1}} case).
    f["typed"] = Func{[](std::span<const Value>) -> Value {
                          throw ArgumentError("wrong type for value; expected string; got int");
                      },
                      1, false};
    // Takes a string, a start and a length. The Param list makes execution reject a non-integer
    // constant or a string value at that argument's own position before the lambda runs. In
    // {{.Zero | substr .Str 0}} the piped 0 becomes the third argument, which gives the empty
    // substring of "x".
    f["substr"] = Func{
        [](std::span<const Value> a) {
            return Value(std::string(a[0].text().substr(static_cast<std::size_t>(a[1].as_int()),
                                                        static_cast<std::size_t>(a[2].as_int()))));
        },
        3,
        false,
        {Param::string, Param::integer, Param::integer}};
    // Concatenates the text of every argument. Its single string Param is checked against each
    // argument, so {{join "a" .Str 3}} fails on the 3 at offset 16.
    f["join"] = Func{[](std::span<const Value> a) {
                         std::string s;
                         for (const auto& v : a) s += v.text();
                         return Value(s);
                     },
                     0,
                     true,
                     {Param::string}};
    // Has no Param list; in Functions both the direct call and the piped call {{"cd" | twice}}
    // give it its one string.
    f["twice"] = Func{[](std::span<const Value> a) {
                          return Value(std::string(a[0].text()) + std::string(a[0].text()));
                      },
                      1, false};
    return f;
}

// Runs text as the template "t" on the test data: the output, or the error text.
std::string run(std::string_view text) {
    // A fresh Set for each call keeps templates defined by one case, such as "p" or "r", out of
    // the next.
    Set set(test_funcs());
    try {
        set.parse("t", text);
    } catch (const ParseError& e) {
        // The "parse: " prefix keeps a parse failure from being mistaken for an execution error
        // with the same text.
        return std::string("parse: ") + e.what();
    }
    std::string out;
    try {
        set.execute("t", test_data(), out);
    } catch (const ExecError& e) {
        // Anything written to out before the fault is dropped here, so a failing case compares
        // only its error text.
        return std::string("error: ") + e.what();
    }
    return out;
}

// One template text and the exact string run must return for it.
struct Case {
    const char* text;
    const char* want;
};

void check(std::initializer_list<Case> cases) {
    // EXPECT_EQ lets every case in the list run and report, with the failing template text
    // attached to each message.
    for (const auto& c : cases) EXPECT_EQ(run(c.text), c.want) << "template: " << c.text;
}

// Missing keys, fields of missing keys and nil values print as <no value>, while a nil inside a
// printed map shows as <nil>; HTML values print unescaped. Constants cover each literal form: 0x10
// prints 16, 'a' prints its code 97, 1e3 prints 1000 and 2i prints as (0+2i). Trim markers remove
// the blanks around .Str. A piped value becomes the last argument, so "x" | printf "%s%s" "y"
// prints yx.
TEST(Exec, FieldsAndConstants) {
    check({
        {"plain text", "plain text"},
        {"{{.Website}} / {{.Email}}", "example.org / a@example.org"},
        {"{{.Missing}}", "<no value>"},
        {"{{.Missing.Deeper}}", "<no value>"},
        {"{{.A.B}} {{.A.C.D}}", "1 deep"},
        {"{{.Nil}}", "<no value>"},
        {"{{.Html}}", "<b>"},
        {"{{.L}} {{.M}}", "[1 2 3] map[a:1 b:2]"},
        {"{{.}}",
         "map[A:map[B:1 C:map[D:deep]] Email:a@example.org Empty:[] F:false F2:<func> "
         "Html:<b> L:[1 2 3] M:map[a:1 b:2] Nil:<nil> NilList:[<nil>] Str:x T:true "
         "Website:example.org Zero:0]"},
        {"{{1}} {{1.5}} {{0x10}} {{'a'}} {{1e3}} {{2i}} {{true}} {{\"s\"}} {{`r`}}",
         "1 1.5 16 97 1000 (0+2i) true s r"},
        {"{{(.A).B}} {{(.A.C).D}}", "1 deep"},
        {"a  {{- .Str -}}  b", "axb"},
        {"{{/* comment */}}x", "x"},
        {"{{.Str | printf \"%s!\"}}", "x!"},
        {"{{\"x\" | printf \"%s%s\" \"y\"}}", "yx"},
    });
}

// $ is the data given to execute in every scope, including inside range. = assigns to the outer
// variable, while := inside an if declares a new one that ends with the block, so the sixth case
// prints 2 inside, then 1 after end.
TEST(Exec, VariablesAndScopes) {
    check({
        {"{{$}}",
         "map[A:map[B:1 C:map[D:deep]] Email:a@example.org Empty:[] F:false F2:<func> "
         "Html:<b> L:[1 2 3] M:map[a:1 b:2] Nil:<nil> NilList:[<nil>] Str:x T:true "
         "Website:example.org Zero:0]"},
        {"{{$.Str}}", "x"},
        {"{{$x := .Str}}{{$x}}", "x"},
        {"{{$x := .Missing}}{{$x}}", "<no value>"},
        {"{{$x := 1}}{{if true}}{{$x = 2}}{{end}}{{$x}}", "2"},
        {"{{$x := 1}}{{if true}}{{$x := 2}}{{$x}}{{end}}{{$x}}", "21"},
        {"{{with $x := .Str}}{{$x}}{{.}}{{end}}", "xx"},
        {"{{$x := .A}}{{$x.C.D}}", "deep"},
        {"{{range .L}}{{$.Str}}{{end}}", "xxx"},
    });
}

// Truth follows emptiness: false, 0, an empty list and a missing value are false, and a non-empty
// string is true. and gives its first false argument or else its last, and or gives its first true
// argument or else its last, so {{and 1 0 2}} prints 0 and {{or 0 .Missing}} prints <no value>.
// The short-circuit case would fail on index 1 1 or on boom if either argument were evaluated.
TEST(Exec, Conditions) {
    check({
        {"{{if .T}}yes{{else}}no{{end}}", "yes"},
        {"{{if .F}}yes{{else}}no{{end}}", "no"},
        {"{{if .Zero}}a{{else if .Str}}b{{else}}c{{end}}", "b"},
        {"{{if .Missing}}a{{else}}b{{end}}", "b"},
        {"{{if .Empty}}a{{else}}b{{end}}", "b"},
        {"{{with .Str}}[{{.}}]{{else}}none{{end}}", "[x]"},
        {"{{with .Missing}}[{{.}}]{{else}}none{{end}}", "none"},
        {"{{with .Missing}}a{{else with .A}}{{.B}}{{end}}", "1"},
        {"{{if and .T .Str}}y{{end}} {{and 1 0 2}} {{or 0 \"\" \"z\"}} {{not 0}} {{or 0 .Missing}}",
         "y 0 z true <no value>"},
        {"{{and .F (index 1 1)}}{{or .T (boom)}}", "falsetrue"},  // short-circuit
        {"{{if and .T .Missing}}a{{else}}b{{end}}", "b"},
    });
}

// Range sets dot to each element; with two variables the first gets the index; a map is walked in
// key order; an integer n yields 0 to n-1. An empty list, a missing value and 0 take the else
// branch. Variables declared by range end with it, so the outer $i still prints 9, while = reaches
// the outer $x, which ends as the last element, 3. The nested case ranges over each element as an
// integer: 1 gives 0, 2 gives 01 and 3 gives 012.
TEST(Exec, Range) {
    check({
        {"{{range .L}}[{{.}}]{{end}}", "[1][2][3]"},
        {"{{range $i, $e := .L}}{{$i}}={{$e}} {{end}}", "0=1 1=2 2=3 "},
        {"{{range $e := .L}}{{$e}}{{end}}", "123"},
        {"{{range .Empty}}x{{else}}empty{{end}}", "empty"},
        {"{{range .Missing}}x{{else}}none{{end}}", "none"},
        {"{{range .M}}{{.}}{{end}}", "12"},
        {"{{range $k, $v := .M}}{{$k}}{{$v}}{{end}}", "a1b2"},
        {"{{range 3}}{{.}}{{end}}", "012"},
        {"{{range $i := 3}}{{$i}}{{end}}", "012"},
        {"{{range 0}}x{{else}}zero{{end}}", "zero"},
        {"{{range .L}}{{if eq . 2}}{{continue}}{{end}}{{.}}{{end}}", "13"},
        {"{{range .L}}{{if eq . 2}}{{break}}{{end}}{{.}}{{end}}", "1"},
        {"{{range .L}}{{range .}}{{.}}{{end}}{{end}}", "001012"},
        {"{{range 1.5}}{{end}}",
         "error: template: t:1:8: executing \"t\" at <1.5>: range can't iterate over 1.5"},
        {"{{$i := 9}}{{range $i, $e := .L}}{{end}}{{$i}}", "9"},
        {"{{$x := 0}}{{range .L}}{{$x = .}}{{end}}{{$x}}", "3"},
        {"{{range .NilList}}[{{.}}]{{end}}", "[<no value>]"},
    });
}

// A called template gets its argument as both dot and $; with no argument dot is missing, so
// <{{.}}> prints <<no value>>. block defines a template and runs it in one step. The recursive
// case drops one character per call, printing abc, bc and c, and the empty string that follows is
// false, which ends the recursion.
TEST(Exec, Templates) {
    check({
        {"{{define \"p\"}}<{{.}}>{{end}}{{template \"p\" .Website}}", "<example.org>"},
        {"{{define \"p\"}}<{{.}}>{{end}}{{template \"p\"}}", "<<no value>>"},
        {"{{define \"p\"}}{{$}}{{end}}{{template \"p\" 5}}", "5"},
        {"{{block \"b\" .Str}}[{{.}}]{{end}}", "[x]"},
        {"{{define \"r\"}}{{if .}}{{.}}{{template \"r\" slice . 1}}{{end}}{{end}}{{template \"r\" "
         "\"abc\"}}",
         "abcbcc"},
    });
}

// len counts bytes, so "héllo" is 6. index on a string gives the byte value, 98 for b, and a
// missing map key gives <no value>. slice .L 1 2 3 gives [2]. eq compares its first argument with
// each of the others and is true if any matches; an HTML value equals a string with the same text.
TEST(Exec, Functions) {
    check({
        {"{{printf \"%s-%d\" \"a\" 5}}", "a-5"},
        {"{{printf \"%T %T %T\" 1 1.5 .L}}", "int float64 []interface {}"},
        {"{{print 1 2 \"a\" 3}} {{print .Missing}}", "1 2a3 <nil>"},
        {"{{println 1 2}}", "1 2\n"},
        {"{{len .L}} {{len .M}} {{len \"héllo\"}}", "3 2 6"},
        {"{{index .L 1}} {{index .M \"a\"}} {{index .M \"zz\"}} {{index \"abc\" 1}} {{index .A "
         "\"C\" \"D\"}}",
         "2 1 <no value> 98 deep"},
        {"{{slice \"abcd\" 1 3}} {{slice .L 1}} {{slice .L}} {{slice .L 1 2 3}}",
         "bc [2 3] [1 2 3] [2]"},
        {"{{html \"<a href='x'>&\\\"\"}}", "&lt;a href=&#39;x&#39;&gt;&amp;&#34;"},
        {"{{html .Missing}} {{html 1 2}}", "&lt;no value&gt; 1 2"},
        {"{{js \"a'b\\\"<>&=\\n\"}}", "a\\'b\\\"\\u003C\\u003E\\u0026\\u003D\\u000A"},
        {"{{urlquery \"a b&c/é\"}}", "a+b%26c%2F%C3%A9"},
        {"{{eq 1 1}} {{eq \"a\" \"b\" \"a\"}} {{ne 1 2}} {{lt 1 2}} {{le 2 2}} {{gt 3 2}} {{ge 1 "
         "2}}",
         "true true true true true true false"},
        {"{{eq .Html \"<b>\"}} {{eq .Missing \"x\"}}", "true false"},
        {"{{call .F2 21}}", "42"},
        {"{{twice \"ab\"}} {{\"cd\" | twice}}", "abab cdcd"},
        {"{{substr \"abcdef\" 1 3}} {{.Zero | substr .Str 0}} {{join \"a\" .Str \"b\"}} {{\"z\" | "
         "join}}",
         "bcd  axb z"},
        {"{{.Str | len}}", "1"},
    });
}

// Each text reads template: name:line:col: executing "name" at <node>: reason. line counts from 1,
// and col is the zero-based byte offset of the failing node within its line: in {{$x :=
// 1}}{{$x.A}}, 15 is the dot before A. For a template call the offset is that of the name string,
// and the name after executing is the template that is running, so errors inside r and p name
// those templates. A builtin's failure gets an "error calling name: " prefix, while a Param check
// fails at the offset of the offending argument.
TEST(Exec, ErrorTexts) {
    check({
        {"{{.Str.B}}",
         "error: template: t:1:6: executing \"t\" at <.Str.B>: can't evaluate field B in type "
         "interface {}"},
        {"{{$x := 1}}{{$x.A}}",
         "error: template: t:1:15: executing \"t\" at <$x.A>: can't evaluate field A in type int"},
        {"{{.Nil.B}}",
         "error: template: t:1:6: executing \"t\" at <.Nil.B>: nil pointer evaluating interface "
         "{}.B"},
        {"{{.Website 1}}",
         "error: template: t:1:2: executing \"t\" at <.Website>: Website is not a method but has "
         "arguments"},
        {"{{template \"nope\"}}",
         "error: template: t:1:11: executing \"t\" at <{{template \"nope\"}}>: template \"nope\" "
         "not defined"},
        {"{{define \"r\"}}{{template \"r\" .}}{{end}}{{template \"r\" .}}",
         "error: template: t:1:25: executing \"r\" at <{{template \"r\" .}}>: exceeded maximum "
         "template depth (1000)"},
        {"{{nil}}", "error: template: t:1:2: executing \"t\" at <nil>: nil is not a command"},
        {"{{1 2}}",
         "error: template: t:1:2: executing \"t\" at <1>: can't give argument to non-function 1"},
        {"{{printf}}",
         "error: template: t:1:2: executing \"t\" at <printf>: wrong number of args for printf: "
         "want at least 1 got 0"},
        {"{{not 1 2}}",
         "error: template: t:1:2: executing \"t\" at <not>: wrong number of args for not: want 1 "
         "got 2"},
        {"{{1 | not 2}}",
         "error: template: t:1:6: executing \"t\" at <not>: wrong number of args for not: want 1 "
         "got 2"},
        {"{{index .L 5}}",
         "error: template: t:1:2: executing \"t\" at <index .L 5>: error calling index: index out "
         "of range: 5"},
        {"{{index .L 3}}",
         "error: template: t:1:2: executing \"t\" at <index .L 3>: error calling index: reflect: "
         "slice index out of range"},
        {"{{index .M 1}}",
         "error: template: t:1:2: executing \"t\" at <index .M 1>: error calling index: value has "
         "type int; should be string"},
        {"{{index 5 1}}",
         "error: template: t:1:2: executing \"t\" at <index 5 1>: error calling index: can't index "
         "item of type int"},
        {"{{index .Missing 1}}",
         "error: template: t:1:2: executing \"t\" at <index .Missing 1>: error calling index: "
         "index of untyped nil"},
        {"{{slice .L 2 1}}",
         "error: template: t:1:2: executing \"t\" at <slice .L 2 1>: error calling slice: invalid "
         "slice index: 2 > 1"},
        {"{{slice \"abc\" 1 2 3}}",
         "error: template: t:1:2: executing \"t\" at <slice \"abc\" 1 2 3>: error calling slice: "
         "cannot 3-index slice a string"},
        {"{{len 3}}",
         "error: template: t:1:2: executing \"t\" at <len 3>: error calling len: len of type int"},
        {"{{range .Str}}{{end}}",
         "error: template: t:1:8: executing \"t\" at <.Str>: range can't iterate over x"},
        {"{{range $i, $e := 3}}{{end}}",
         "error: template: t:1:18: executing \"t\" at <3>: can't use 3 to iterate over more than "
         "one variable"},
        {"{{.F2}}",
         "error: template: t:1:2: executing \"t\" at <{{.F2}}>: can't print {{.F2}} of type "
         "func([]interface {}) interface {}"},
        {"{{call .Str}}",
         "error: template: t:1:2: executing \"t\" at <call .Str>: error calling call: non-function "
         ".Str of type string"},
        {"{{call .Missing}}",
         "error: template: t:1:2: executing \"t\" at <call .Missing>: error calling call: call of "
         "nil"},
        {"{{boom}}",
         "error: template: t:1:2: executing \"t\" at <boom>: error calling boom: kaput"},
        {"{{typed 1}}",
         "error: template: t:1:2: executing \"t\" at <typed 1>: wrong type for value; expected "
         "string; got int"},
        {"{{printf 1}}",
         "error: template: t:1:9: executing \"t\" at <1>: expected string; found 1"},
        {"{{printf nil}}",
         "error: template: t:1:9: executing \"t\" at <nil>: cannot assign nil to string"},
        {"{{printf .Missing}}",
         "error: template: t:1:9: executing \"t\" at <.Missing>: invalid value; expected string"},
        {"{{printf .Html}}",
         "error: template: t:1:9: executing \"t\" at <.Html>: wrong type for value; expected "
         "string; got template.HTML"},
        {"{{printf .Nil}}",
         "error: template: t:1:9: executing \"t\" at <.Nil>: wrong type for value; expected "
         "string; got interface {}"},
        {"{{.Zero | printf}}",
         "error: template: t:1:10: executing \"t\" at <printf>: wrong type for value; expected "
         "string; got int"},
        {"{{substr \"abc\" 1 \"x\"}}",
         "error: template: t:1:17: executing \"t\" at <\"x\">: expected integer; found \"x\""},
        {"{{substr \"abc\" 1.5 1}}",
         "error: template: t:1:15: executing \"t\" at <1.5>: expected integer; found 1.5"},
        {"{{substr \"abc\" .Str 1}}",
         "error: template: t:1:15: executing \"t\" at <.Str>: wrong type for value; expected int; "
         "got string"},
        {"{{join \"a\" .Str 3}}",
         "error: template: t:1:16: executing \"t\" at <3>: expected string; found 3"},
        {"{{eq 1 1.5}}",
         "error: template: t:1:2: executing \"t\" at <eq 1 1.5>: error calling eq: incompatible "
         "types for comparison"},
        {"{{eq 1}}",
         "error: template: t:1:2: executing \"t\" at <eq 1>: error calling eq: missing argument "
         "for comparison"},
        {"{{lt true false}}",
         "error: template: t:1:2: executing \"t\" at <lt true false>: error calling lt: invalid "
         "type for comparison"},
        {"{{lt .L 1}}",
         "error: template: t:1:2: executing \"t\" at <lt .L 1>: error calling lt: invalid type for "
         "comparison"},
        {"{{18446744073709551615}}",
         "error: template: t:1:2: executing \"t\" at <18446744073709551615>: 18446744073709551615 "
         "overflows int"},
        {"{{$x := 1}}{{with 1}}{{$y := 2}}{{end}}{{$x = 3}}{{$x}}", "3"},
        {"line1\n{{if .T}}\n  {{.Str.X}}{{end}}",
         "error: template: t:3:8: executing \"t\" at <.Str.X>: can't evaluate field X in type "
         "interface {}"},
        {"{{define \"p\"}}\n{{.Nope.X}}{{end}}{{template \"p\" 1}}",
         "error: template: t:2:7: executing \"p\" at <.Nope.X>: can't evaluate field Nope in type "
         "int"},
    });
}

// Execution appends to the caller's string instead of replacing it. Text written before the
// failing action is still there after ExecError is thrown, and the text after that action is never
// written.
TEST(Exec, PartialOutputStaysOnError) {
    Set set;
    set.parse("t", "before {{index 1 1}} after");
    std::string out = "keep:";
    // The failure comes from index 1 1, because an int cannot be indexed; the Value() data is
    // never read.
    EXPECT_THROW(set.execute("t", Value(), out), ExecError);
    EXPECT_EQ(out, "keep:before ");
}

}  // namespace
}  // namespace rookery::tmpl
