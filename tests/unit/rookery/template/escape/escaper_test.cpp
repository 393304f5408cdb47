/*
 * Tests the contextual autoescaper end to end. Each template is parsed into a Set prepared by
 * install, executed, and its output compared with the escaping expected where each action lands:
 * element text, RCDATA, attributes, URLs, script and style. Refusals are checked by exact error
 * text, which gives the template, the position and, when branches disagree, both contexts. Later
 * tests cover called templates copied per context, recursion, escaping once per set with a kept
 * failure, refusing only the failing template, a step budget for nested ranges, and concurrent
 * first executions.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "rookery/template/escape/error.hpp"
#include "rookery/template/escape/escape.hpp"

namespace rookery::tmpl::escape {
namespace {

using value::Value;

// Shared data for the table tests. The angle-bracket strings show escaping, F and T drive
// conditionals, and A and E are a two-item list and an empty list for range and with/else. N is a
// number, W is built with Value::html, and Lit holds backquotes and a ${ for JS template literals.
// Keys the templates use but this map lacks, such as Missing, render as nothing in element text.
Value page_data() {
    return Value(value::Map{
        {"F", Value(false)},
        {"T", Value(true)},
        {"C", Value("<Cincinnati>")},
        {"G", Value("<Goodbye>")},
        {"H", Value("<Hello>")},
        {"A", Value(value::List{Value("<a>"), Value("<b>")})},
        {"E", Value(value::List{})},
        {"N", Value(42)},
        {"W", Value::html(R"~(&iexcl;<b class="foo">Hello</b>, <textarea>O'World</textarea>!)~")},
        {"Lit", Value("${ asd } ` `")},
    });
}

// Parses text as template "z" of an HTML set and executes it with data.
std::string render(std::string_view text, const Value& data = page_data()) {
    // Each call builds a fresh Set, so no escaped tree or kept failure carries over from another
    // case.
    Set set;
    install(set);
    set.parse("z", text);
    std::string out;
    // execute appends to out, as the two runs into one string in RunsOnceAndKeepsItsFailure show.
    // out starts empty here, so it holds just this run.
    set.execute("z", data, out);
    return out;
}

// The escaping failure's text, or what happened instead.
std::string refusal(std::string_view text) {
    // Turns every outcome into one comparable string. An EscapeError gives its bare message, any
    // other exception is prefixed "other failure: ", and success is prefixed "accepted: " with the
    // output. A template that should have been refused therefore fails the comparison and shows
    // what it rendered.
    try {
        const std::string out = render(text);
        return "accepted: " + out;
    } catch (const EscapeError& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("other failure: ") + e.what();
    }
}

// One table row: a name for SCOPED_TRACE, the template text, and the output expected when it is
// rendered with page_data().
struct Case {
    const char* name;
    const char* input;
    const char* want;
};

// Exceptions are caught per row, so a refused template counts as one failed row and the remaining
// rows still run.
void run_table(std::span<const Case> cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            EXPECT_EQ(render(c.input), c.want);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "failed: " << e.what();
        }
    }
}

// Element text and control flow. Values are HTML-escaped exactly once, even when already piped
// through html. Typed HTML from W passes through in text but is escaped inside RCDATA elements
// such as textarea and title. Text that would open a tag, comment or doctype is escaped, and HTML
// comments are removed, including any actions inside them.
TEST(Escape, ElementTextAndControlFlow) {
    const Case cases[] = {
        {"if", "{{if .T}}Hello{{end}}, {{.C}}!", "Hello, &lt;Cincinnati&gt;!"},
        {"else", "{{if .F}}{{.H}}{{else}}{{.G}}{{end}}!", "&lt;Goodbye&gt;!"},
        {"overescaping1", "Hello, {{.C | html}}!", "Hello, &lt;Cincinnati&gt;!"},
        {"overescaping2", "Hello, {{html .C}}!", "Hello, &lt;Cincinnati&gt;!"},
        {"overescaping3", "{{with .C}}{{$msg := .}}Hello, {{$msg}}!{{end}}",
         "Hello, &lt;Cincinnati&gt;!"},
        {"assignment", "{{if $x := .H}}{{$x}}{{end}}", "&lt;Hello&gt;"},
        {"withBody", "{{with .H}}{{.}}{{end}}", "&lt;Hello&gt;"},
        {"withElse", "{{with .E}}{{.}}{{else}}{{.H}}{{end}}", "&lt;Hello&gt;"},
        {"rangeBody", "{{range .A}}{{.}}{{end}}", "&lt;a&gt;&lt;b&gt;"},
        {"rangeElse", "{{range .E}}{{.}}{{else}}{{.H}}{{end}}", "&lt;Hello&gt;"},
        {"rangeBreak", "{{range .A}}{{.}}{{break}}{{end}}", "&lt;a&gt;"},
        {"nonStringValue", "{{.T}}", "true"},
        {"missingKey", "{{.Missing}}", ""},
        {"typed HTML in text", "{{.W}}",
         R"~(&iexcl;<b class="foo">Hello</b>, <textarea>O'World</textarea>!)~"},
        {"typed HTML in RCDATA", "<textarea>{{.W}}</textarea>",
         "<textarea>&iexcl;&lt;b class=&#34;foo&#34;&gt;Hello&lt;/b&gt;, "
         "&lt;textarea&gt;O&#39;World&lt;/textarea&gt;!</textarea>"},
        {"range in textarea", "<textarea>{{range .A}}{{.}}{{end}}</textarea>",
         "<textarea>&lt;a&gt;&lt;b&gt;</textarea>"},
        {"title is RCDATA", "<title>{{.H}}</title>", "<title>&lt;Hello&gt;</title>"},
        {"No tag injection", R"~({{"10$"}}<{{"script src,evil.org/pwnd.js"}}...)~",
         "10$&lt;script src,evil.org/pwnd.js..."},
        {"No comment injection", R"~(<{{"!--"}})~", "&lt;!--"},
        {"No RCDATA end tag injection", R"~(<textarea><{{"/textarea "}}...</textarea>)~",
         "<textarea>&lt;/textarea ...</textarea>"},
        {"No doctype injection", R"~(<!{{"DOCTYPE"}})~", "&lt;!DOCTYPE"},
        {"HTML comment", "<b>Hello, <!-- name of world -->{{.C}}</b>",
         "<b>Hello, &lt;Cincinnati&gt;</b>"},
        {"HTML comment not first < in text node.", "<<!-- -->!--", "&lt;!--"},
        {"HTML normalization 1", "a < b", "a &lt; b"},
        {"HTML normalization 2", "a << b", "a &lt;&lt; b"},
        {"HTML normalization 3", "a<<!-- --><!-- -->b", "a&lt;b"},
        {"HTML doctype not normalized", "<!DOCTYPE html>Hello, World!",
         "<!DOCTYPE html>Hello, World!"},
        {"HTML doctype not case-insensitive", "<!doCtYPE htMl>Hello, World!",
         "<!doCtYPE htMl>Hello, World!"},
        {"Split HTML comment",
         "<b>Hello, <!-- name of {{if .T}}city -->{{.C}}{{else}}world -->{{.G}}{{end}}</b>",
         "<b>Hello, &lt;Cincinnati&gt;</b>"},
        {"HTML substitution commented out", "<p><!-- {{.H}} --></p>", "<p></p>"},
    };
    run_table(cases);
    // The value has an embedded NUL and a 0xff byte, so its length is given explicitly. The
    // expected output shows that NUL becomes U+FFFD, < is escaped, and the invalid byte passes
    // through unchanged.
    EXPECT_EQ(render("<b>{{.}}</b>", Value(std::string("a\0<\xff", 4))), "<b>a\uFFFD&lt;\xff</b>");
}

// Attributes. Values are escaped for the delimiter around them; unquoted values also escape space
// and =, and an empty unquoted value becomes ZgotmplZ. A dynamic attribute name that would yield
// an event handler, style or URL attribute, or an empty name, is replaced with ZgotmplZ, while
// on{{"load"}} is accepted because its prefix is in the template text. A dynamic element name that
// would form a script tag comes out as escaped text.
TEST(Escape, Attributes) {
    const Case cases[] = {
        {"multipleAttrs", "<a b=1 c={{.H}}>", "<a b=1 c=&lt;Hello&gt;>"},
        {"typed HTML in attribute", R"~(<div title="{{.W}}">)~",
         R"~(<div title="&iexcl;Hello, O&#39;World!">)~"},
        {"quote breakout", R"~(<p title="{{"\" onclick=\"evil()"}}">)~",
         R"~(<p title="&#34; onclick=&#34;evil()">)~"},
        {"unquoted breakout", R"~(<p title={{"a onclick=evil()"}}>)~",
         "<p title=a&#32;onclick&#61;evil()>"},
        {"optional attrs",
         R"~(<img class="{{"iconClass"}}"{{if .T}} id="{{"<iconId>"}}"{{end}} src="?{{"<iconPath>"}}">)~",
         R"~(<img class="iconClass" id="&lt;iconId&gt;" src="?%3ciconPath%3e">)~"},
        {"conditional valueless attr name", "<input{{if .T}} checked{{end}} name=n>",
         "<input checked name=n>"},
        {"conditional dynamic valueless attr name 1",
         R"~(<input{{if .T}} {{"checked"}}{{end}} name=n>)~", "<input checked name=n>"},
        {"conditional dynamic valueless attr name 2",
         R"~(<input {{if .T}}{{"checked"}} {{end}}name=n>)~", "<input checked name=n>"},
        {"dynamic attribute name", R"~(<img on{{"load"}}="alert({{"loaded"}})">)~",
         R"~(<img onload="alert(&#34;loaded&#34;)">)~"},
        {"bad dynamic attribute name 1", R"~(<input {{"onchange"}}="{{"doEvil()"}}">)~",
         R"~(<input ZgotmplZ="doEvil()">)~"},
        {"bad dynamic attribute name 2",
         R"~(<div {{"sTyle"}}="{{"color: expression(alert(1337))"}}">)~",
         R"~(<div ZgotmplZ="color: expression(alert(1337))">)~"},
        {"bad dynamic attribute name 3", R"~(<img {{"src"}}="{{"javascript:doEvil()"}}">)~",
         R"~(<img ZgotmplZ="javascript:doEvil()">)~"},
        {"bad dynamic attribute name 4", R"~(<input checked {{""}}="Whose value am I?">)~",
         R"~(<input checked ZgotmplZ="Whose value am I?">)~"},
        {"dynamic element name", R"~(<h{{3}}><table><t{{"head"}}>...</h{{3}}>)~",
         "<h3><table><thead>...</h3>"},
        {"bad dynamic element name", R"~(<{{"script"}}>{{"doEvil()"}}</{{"script"}}>)~",
         "&lt;script>doEvil()&lt;/script>"},
        {"unquoted empty attribute value (plaintext)", "<p name={{.Missing}}>",
         "<p name=ZgotmplZ>"},
        {"unquoted empty attribute value (url)", "<p href={{.Missing}}>", "<p href=ZgotmplZ>"},
        {"quoted empty attribute value", "<p name=\"{{.Missing}}\">", "<p name=\"\">"},
        {"non-script type", R"~(<script type="text/template">{{.H}}</script>)~",
         R"~(<script type="text/template">&lt;Hello&gt;</script>)~"},
    };
    run_table(cases);
}

// URLs. A value starting a URL with a javascript: scheme becomes #ZgotmplZ, while relative,
// protocol-relative, http and mailto values pass with unsafe bytes percent-encoded and & written
// as &amp;. urlBranchConflictMoot passes because ? and # both leave the URL in its
// query-or-fragment part. urlquery output is kept with its uppercase %3C rather than encoded
// twice, and data-url and each srcset candidate get the same scheme check.
TEST(Escape, Urls) {
    const Case cases[] = {
        {"constant", R"~(<a href="/search?q={{"'a<b'"}}">)~",
         R"~(<a href="/search?q=%27a%3cb%27">)~"},
        {"urlStartRel", R"~(<a href='{{"/foo/bar?a=b&c=d"}}'>)~",
         "<a href='/foo/bar?a=b&amp;c=d'>"},
        {"urlStartAbsOk", R"~(<a href='{{"http://example.com/foo/bar?a=b&c=d"}}'>)~",
         "<a href='http://example.com/foo/bar?a=b&amp;c=d'>"},
        {"protocolRelativeURLStart", R"~(<a href='{{"//example.com:8000/foo/bar?a=b&c=d"}}'>)~",
         "<a href='//example.com:8000/foo/bar?a=b&amp;c=d'>"},
        {"pathRelativeURLStart", R"~(<a href="{{"/javascript:80/foo/bar"}}">)~",
         R"~(<a href="/javascript:80/foo/bar">)~"},
        {"dangerousURLStart", R"~(<a href='{{"javascript:alert(%22pwned%22)"}}'>)~",
         "<a href='#ZgotmplZ'>"},
        {"dangerousURLStart2", R"~(<a href='  {{"javascript:alert(%22pwned%22)"}}'>)~",
         "<a href='  #ZgotmplZ'>"},
        {"nonHierURL",
         R"~(<a href={{"mailto:Muhammed \"The Greatest\" Ali <m.ali@example.com>"}}>)~",
         "<a href=mailto:Muhammed%20%22The%20Greatest%22%20Ali%20%3cm.ali@example.com%3e>"},
        {"urlPath", R"~(<a href='http://{{"javascript:80"}}/foo'>)~",
         "<a href='http://javascript:80/foo'>"},
        {"urlQuery", "<a href='/search?q={{.H}}'>", "<a href='/search?q=%3cHello%3e'>"},
        {"urlFragment", "<a href='/faq#{{.H}}'>", "<a href='/faq#%3cHello%3e'>"},
        {"urlBranch", R"~(<a href="{{if .F}}/foo?a=b{{else}}/bar{{end}}">)~",
         R"~(<a href="/bar">)~"},
        {"urlBranchConflictMoot", R"~(<a href="{{if .T}}/foo?a={{else}}/bar#{{end}}{{.C}}">)~",
         R"~(<a href="/foo?a=%3cCincinnati%3e">)~"},
        {"urlquery merges", R"~(<a href="/s?q={{.H | urlquery}}">)~",
         R"~(<a href="/s?q=%3CHello%3E">)~"},
        {"data-url heuristic", R"~(<a data-url="{{"javascript:x()"}}">)~",
         R"~(<a data-url="#ZgotmplZ">)~"},
        {"srcset bad URL in second position",
         R"~(<img srcset="{{"/not-an-image#,javascript:alert(1)"}}">)~",
         R"~(<img srcset="/not-an-image#,#ZgotmplZ">)~"},
        {"srcset unquoted", R"~(<img srcset={{",,,,"}}>)~", "<img srcset=,,,,>"},
    };
    run_table(cases);
}

TEST(Escape, Script) {
    const Case cases[] = {
        {"jsStrValue", "<button onclick='alert({{.H}})'>",
         R"~(<button onclick='alert(&#34;\u003cHello\u003e&#34;)'>)~"},
        {"jsNumericValue", "<button onclick='alert({{.N}})'>", "<button onclick='alert( 42 )'>"},
        {"jsBoolValue", "<button onclick='alert({{.T}})'>", "<button onclick='alert( true )'>"},
        {"jsNilValue", "<button onclick='alert(typeof{{.Missing}})'>",
         "<button onclick='alert(typeof null )'>"},
        {"jsObjValue", "<button onclick='alert({{.A}})'>",
         R"~(<button onclick='alert([&#34;\u003ca\u003e&#34;,&#34;\u003cb\u003e&#34;])'>)~"},
        {"jsObjValueScript", "<script>alert({{.A}})</script>",
         R"~(<script>alert(["\u003ca\u003e","\u003cb\u003e"])</script>)~"},
        {"jsObjValueNotOverEscaped", "<button onclick='alert({{.A | html}})'>",
         R"~(<button onclick='alert([&#34;\u003ca\u003e&#34;,&#34;\u003cb\u003e&#34;])'>)~"},
        {"jsStr", "<button onclick='alert(&quot;{{.H}}&quot;)'>",
         R"~(<button onclick='alert(&quot;\u003cHello\u003e&quot;)'>)~"},
        {"jsRe", R"~(<button onclick='alert(/{{"foo+bar"}}/.test(""))'>)~",
         R"~(<button onclick='alert(/foo\u002bbar/.test(""))'>)~"},
        {"jsReBlank", R"~(<script>alert(/{{""}}/.test(""));</script>)~",
         R"~(<script>alert(/(?:)/.test(""));</script>)~"},
        {"jsReAmbigOk", "<script>{{if true}}var x = 1{{end}}</script>",
         "<script>var x = 1</script>"},
        {"script end in string",
         R"~(<script>var s = "{{"</script><script>alert(1)</script>"}}";</script>)~",
         R"~(<script>var s = "\u003c\/script\u003e\u003cscript\u003ealert(1)\u003c\/script\u003e";</script>)~"},
        {"JS template literal", "<script>var a = `{{.Lit}}`</script>",
         R"~(<script>var a = `\u0024\u007b asd \u007d \u0060 \u0060`</script>)~"},
        {"JS template literal substitution", "<script>var a = `x${ {{.N}} }y`</script>",
         "<script>var a = `x${  42  }y`</script>"},
        {"JS line comment",
         "<script>for (;;) { if (c()) break// foo not a label\nfoo({{.T}});}</script>",
         "<script>for (;;) { if (c()) break\nfoo( true );}</script>"},
        {"JS multiline block comment",
         "<script>for (;;) { if (c()) break/* foo not a label\n */foo({{.T}});}</script>",
         "<script>for (;;) { if (c()) break\nfoo( true );}</script>"},
        {"JS single-line block comment",
         "<script>for (;;) {\nif (c()) break/* foo a label */foo;x({{.T}});}</script>",
         "<script>for (;;) {\nif (c()) break foo;x( true );}</script>"},
        {"JS block comment flush with mathematical division", "<script>var a/*b*//c\nd</script>",
         "<script>var a /c\nd</script>"},
        {"JS mixed comments", "<script>var a/*b*///c\nd</script>", "<script>var a \nd</script>"},
        {"JS HTML-like comments", "<script>before <!-- beep\nbetween\nbefore-->boop\n</script>",
         "<script>before \nbetween\nbefore\n</script>"},
        {"JS hashbang comment", "<script>#! beep\n</script>", "<script>\n</script>"},
        {"Special tags in <script> string literals",
         R"~(<script>var a = "asd < 123 <!-- 456 < fgh <script jkl < 789 </script"</script>)~",
         R"~(<script>var a = "asd < 123 \x3C!-- 456 < fgh \x3Cscript jkl < 789 \x3C/script"</script>)~"},
        {"Special tags in <script> string literals (mixed case)",
         R"~(<script>var a = "<!-- <ScripT </ScripT"</script>)~",
         R"~(<script>var a = "\x3C!-- \x3CScripT \x3C/ScripT"</script>)~"},
        {"Special tags in <script> regex literals (mixed case)",
         R"~(<script>var a = /<!-- <ScripT </ScripT/</script>)~",
         R"~(<script>var a = /\x3C!-- \x3CScripT \x3C/ScripT/</script>)~"},
        {"JS attr block comment", R"~(<a onclick="f(&quot;&quot;); /* alert({{.H}}) */">)~",
         R"~(<a onclick="f(&quot;&quot;); /* alert() */">)~"},
        {"JS attr line comment", R"~(<a onclick="// alert({{.G}})">)~",
         R"~(<a onclick="// alert()">)~"},
        {"typed HTML in script", R"~(<button onclick="alert({{.W}})">)~",
         R"~(<button onclick="alert(&#34;\u0026iexcl;\u003cb class=\&#34;foo\&#34;\u003eHello\u003c/b\u003e, \u003ctextarea\u003eO&#39;World\u003c/textarea\u003e!&#34;)">)~"},
        {"json script type", R"~(<script type="application/ld+json">{{.A}}</script>)~",
         R"~(<script type="application/ld+json">["\u003ca\u003e","\u003cb\u003e"]</script>)~"},
    };
    run_table(cases);
}

// Style. Keywords, property names, selectors, quantities and colors pass as given. Values
// containing expression or -moz-binding become ZgotmplZ, even when hidden with escapes, NULs or
// comments. In url(...) values are percent-encoded and bad schemes become #ZgotmplZ. In CSS
// strings they are hex-escaped instead, and a backslash in the value is itself escaped, so
// javascript\3a is not read as a scheme. & becomes &amp; only in attributes. Comments are stripped
// in style elements but kept in style attributes with their actions emptied.
TEST(Escape, Style) {
    const Case cases[] = {
        {"styleBidiKeywordPassed", R"~(<p style="dir: {{"ltr"}}">)~", R"~(<p style="dir: ltr">)~"},
        {"styleBidiPropNamePassed",
         R"~(<p style="border-{{"left"}}: 0; border-{{"right"}}: 1in">)~",
         R"~(<p style="border-left: 0; border-right: 1in">)~"},
        {"styleExpressionBlocked", R"~(<p style="width: {{"expression(alert(1337))"}}">)~",
         R"~(<p style="width: ZgotmplZ">)~"},
        {"styleTagSelectorPassed", R"~(<style>{{"p"}} { color: pink }</style>)~",
         "<style>p { color: pink }</style>"},
        {"styleIDPassed", R"~(<style>p{{"#my-ID"}} { font: Arial }</style>)~",
         "<style>p#my-ID { font: Arial }</style>"},
        {"styleQuantityPassed", R"~(<a style="left: {{"2em"}}; top: {{0}}">)~",
         R"~(<a style="left: 2em; top: 0">)~"},
        {"styleObfuscatedExpressionBlocked",
         "<p style=\"width: {{\"  e\\\\78preS\\x00Sio/**/n(alert(1337))\"}}\">",
         R"~(<p style="width: ZgotmplZ">)~"},
        {"styleMozBindingBlocked", R"~(<p style="{{"-moz-binding(alert(1337))"}}: ...">)~",
         R"~(<p style="ZgotmplZ: ...">)~"},
        {"styleFontNameString", R"~(<p style='font-family: "{{"Times New Roman"}}"'>)~",
         R"~(<p style='font-family: "Times New Roman"'>)~"},
        {"styleFontNameUnquoted", R"~(<p style='font-family: {{"Times New Roman"}}'>)~",
         "<p style='font-family: Times New Roman'>"},
        {"styleURLQueryEncoded",
         R"~(<p style="background: url(/img?name={{"O'Reilly Animal(1)<2>.png"}})">)~",
         R"~(<p style="background: url(/img?name=O%27Reilly%20Animal%281%29%3c2%3e.png)">)~"},
        {"styleQuotedURLQueryEncoded",
         R"~(<p style="background: url('/img?name={{"O'Reilly Animal(1)<2>.png"}}')">)~",
         R"~(<p style="background: url('/img?name=O%27Reilly%20Animal%281%29%3c2%3e.png')">)~"},
        {"styleStrQueryEncoded",
         R"~(<p style="background: '/img?name={{"O'Reilly Animal(1)<2>.png"}}'">)~",
         R"~(<p style="background: '/img?name=O%27Reilly%20Animal%281%29%3c2%3e.png'">)~"},
        {"styleURLBadProtocolBlocked",
         R"~(<a style="background: url('{{"javascript:alert(1337)"}}')">)~",
         R"~(<a style="background: url('#ZgotmplZ')">)~"},
        {"styleStrBadProtocolBlocked", R"~(<a style="background: '{{"vbscript:alert(1337)"}}'">)~",
         R"~(<a style="background: '#ZgotmplZ'">)~"},
        {"styleStrEncodedProtocolEncoded",
         R"~(<a style="background: '{{"javascript\\3a alert(1337)"}}'">)~",
         R"~(<a style="background: 'javascript\\3a alert\28 1337\29 '">)~"},
        {"styleURLGoodProtocolPassed",
         R"~(<a style="background: url('{{"http://oreilly.com/O'Reilly Animals(1)<2>;{}.html"}}')">)~",
         R"~(<a style="background: url('http://oreilly.com/O%27Reilly%20Animals%281%29%3c2%3e;%7b%7d.html')">)~"},
        {"styleStrGoodProtocolPassed",
         R"~(<a style="background: '{{"http://oreilly.com/O'Reilly Animals(1)<2>;{}.html"}}'">)~",
         R"~(<a style="background: 'http\3a\2f\2foreilly.com\2fO\27Reilly Animals\28 1\29\3c 2\3e\3b\7b\7d.html'">)~"},
        {"styleURLEncodedForHTMLInAttr",
         R"~(<a style="background: url('{{"/search?img=foo&size=icon"}}')">)~",
         R"~(<a style="background: url('/search?img=foo&amp;size=icon')">)~"},
        {"styleURLNotEncodedForHTMLInCdata",
         R"~(<style>body { background: url('{{"/search?img=foo&size=icon"}}') }</style>)~",
         R"~(<style>body { background: url('/search?img=foo&size=icon') }</style>)~"},
        {"styleURLMixedCase", R"~(<p style="background: URL(#{{.H}})">)~",
         R"~(<p style="background: URL(#%3cHello%3e)">)~"},
        {"stylePropertyPairPassed", R"~(<a style='{{"color: red"}}'>)~", "<a style='color: red'>"},
        {"CSS comments", "<style>p// paragraph\n{border: 1px/* color */{{\"#00f\"}}}</style>",
         "<style>p\n{border: 1px #00f}</style>"},
        {"CSS attr block comment", R"~(<a style="/* color: {{.H}} */">)~",
         R"~(<a style="/* color:  */">)~"},
        {"CSS attr line comment", R"~(<a style="// color: {{.G}}">)~",
         R"~(<a style="// color: ">)~"},
        {"Comment ends flush with start",
         "<!--{{.}}--><script>/*{{.}}*///{{.}}\n</script><style>/*{{.}}*///{{.}}\n</style><a "
         "onclick='/*{{.}}*///{{.}}' style='/*{{.}}*///{{.}}'>",
         "<script> \n</script><style> \n</style><a onclick='/**///' style='/**///'>"},
    };
    run_table(cases);
}

// Refusals must match the exact message, which names the template, gives the line and column where
// there is a position, and shows both contexts when if, with or range branches end differently. A
// range is also checked on re-entry, since its body must lead back to the context it started in.
// Other cases cover an ambiguous URL part, unfinished JS escapes and regexp charsets, a / that
// could be division or regexp after differing branches, unknown or unsettleable called templates,
// = or ' in unquoted attributes, and html or urlquery in pipelines the escaper disallows.
TEST(Escape, RefusedTemplatesSayWhy) {
    const std::pair<const char*, const char*> cases[] = {
        {"{{if .Cond}}<a{{end}}",
         "html/template:z:1:5: {{if}} branches end in different contexts: {stateTag delimNone "
         "urlPartNone jsCtxRegexp attrNone elementNone <nil>}, {stateText delimNone urlPartNone "
         "jsCtxRegexp attrNone elementNone <nil>}"},
        {"{{if .Cond}}\n{{else}}\n<a{{end}}",
         "html/template:z:1:5: {{if}} branches end in different contexts: {stateText delimNone "
         "urlPartNone jsCtxRegexp attrNone elementNone <nil>}, {stateTag delimNone urlPartNone "
         "jsCtxRegexp attrNone elementNone <nil>}"},
        {R"~({{if .Cond}}<a href="foo">{{else}}<a href="bar>{{end}})~",
         "html/template:z:1:5: {{if}} branches end in different contexts: {stateText delimNone "
         "urlPartNone jsCtxRegexp attrNone elementNone <nil>}, {stateURL delimDoubleQuote "
         "urlPartPreQuery jsCtxRegexp attrURL elementNone <nil>}"},
        {"<a {{if .Cond}}href='{{else}}title='{{end}}{{.X}}'>",
         "html/template:z:1:8: {{if}} branches end in different contexts: {stateURL "
         "delimSingleQuote urlPartNone jsCtxRegexp attrURL elementNone <nil>}, {stateAttr "
         "delimSingleQuote urlPartNone jsCtxRegexp attrNone elementNone <nil>}"},
        {"\n{{with .X}}<a{{end}}",
         "html/template:z:2:7: {{with}} branches end in different contexts: {stateTag delimNone "
         "urlPartNone jsCtxRegexp attrNone elementNone <nil>}, {stateText delimNone urlPartNone "
         "jsCtxRegexp attrNone elementNone <nil>}"},
        {"{{range .Items}}<a{{end}}",
         R"~(html/template:z:1: on range loop re-entry: "<" in attribute name: "<a")~"},
        {"\n{{range .Items}} x='<a{{end}}",
         "html/template:z:2:8: on range loop re-entry: {{range}} branches end in different "
         "contexts: {stateTag delimNone urlPartNone jsCtxRegexp attrNone elementNone <nil>}, "
         "{stateAttr delimSingleQuote urlPartNone jsCtxRegexp attrNone elementNone <nil>}"},
        {"<a b=1 c={{.H}}",
         "html/template:z: ends in a non-text context: {stateAttr delimSpaceOrTagEnd urlPartNone "
         "jsCtxRegexp attrNone elementNone <nil>}"},
        {"<script>foo();",
         "html/template:z: ends in a non-text context: {stateJS delimNone urlPartNone jsCtxRegexp "
         "attrNone elementScript <nil>}"},
        {R"~(<a href="{{if .F}}/foo?a={{else}}/bar/{{end}}{{.H}}">)~",
         "html/template:z:1:47: {{.H}} appears in an ambiguous context within a URL"},
        {R"~(<a onclick="alert('Hello \)~",
         R"~(html/template:z: unfinished escape sequence in JS string: "Hello \\")~"},
        {R"~(<a onclick="/foo[\]/)~",
         R"~(html/template:z: unfinished JS regexp charset: "foo[\\]/")~"},
        {R"~(<script>alert("\{{.X}}")</script>)~",
         R"~(html/template:z: unfinished escape sequence in JS string: "\\")~"},
        {R"~(<script>{{if false}}var x = 1{{end}}/-{{"1.5"}}/i.test(x)</script>)~",
         R"~(html/template:z: '/' could start a division or regexp: "/-")~"},
        {R"~({{template "foo"}})~", R"~(html/template:z:1:11: no such template "foo")~"},
        {R"~({{define "z"}}<div{{template "y"}}>{{end}}{{define "y"}} foo<b{{end}})~",
         R"~(html/template:z: "<" in attribute name: " foo<b")~"},
        {R"~({{define "z"}}<script>reverseList = [{{template "t"}}]</script>{{end}}{{define "t"}}{{if .Tail}}{{template "t" .Tail}}{{end}}{{.Head}}",{{end}})~",
         "html/template:z:1:84: cannot compute output context for template "
         "t$htmltemplate_stateJS_elementScript"},
        {"<input type=button value=onclick=>",
         R"~(html/template:z: "=" in unquoted attr: "onclick=")~"},
        {"<a style=font:'Arial'>", R"~(html/template:z: "'" in unquoted attr: "font:'Arial'")~"},
        {"<a=foo>",
         R"~(html/template:z: expected space, attr name, or end of tag, but got "=foo>")~"},
        {"Hello, {{. | urlquery | print}}!",
         R"~(html/template:z:1:9: predefined escaper "urlquery" disallowed in template)~"},
        {"Hello, {{html . | print}}!",
         R"~(html/template:z:1:9: predefined escaper "html" disallowed in template)~"},
        {"<div class={{. | html}}>Hello<div>",
         R"~(html/template:z:1:13: predefined escaper "html" disallowed in template)~"},
        {"Hello, {{. | urlquery | html}}!",
         R"~(html/template:z:1:9: predefined escaper "urlquery" disallowed in template)~"},
    };
    for (const auto& [in, want] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(refusal(in), want);
    }
}

// A template called from several contexts is escaped as a separate copy for each, named
// v$htmltemplate_ plus that context's parts, and each copy is added to the set.
TEST(Escape, CalledTemplatesAreCopiedPerContext) {
    Set set;
    install(set);
    // The define adds v to the set beside page in one parse.
    set.parse(
        "page",
        R"~({{define "v"}}{{.}}{{end}})~"
        R"~(<a title="{{template "v" .}}" href="/x?q={{template "v" .}}">{{template "v" .}}</a>)~"
        R"~(<textarea>{{template "v" .}}</textarea>)~");
    std::string out;
    // One value goes through all four call sites, so the output shows each copy's escaping:
    // entities in the title and element text, and percent-encoding in the query.
    set.execute("page", Value("<&>"), out);
    EXPECT_EQ(out, R"~(<a title="&lt;&amp;&gt;" href="/x?q=%3c%26%3e">&lt;&amp;&gt;</a>)~"
                   "<textarea>&lt;&amp;&gt;</textarea>");
    // The names list only context fields that differ from plain element text. The URL copy adds
    // delimiter, URL part and attribute kind, while the attribute copy needs only state and
    // delimiter.
    EXPECT_TRUE(set.contains("v$htmltemplate_stateRCDATA_elementTextarea"));
    EXPECT_TRUE(set.contains("v$htmltemplate_stateAttr_delimDoubleQuote"));
    EXPECT_TRUE(
        set.contains("v$htmltemplate_stateURL_delimDoubleQuote_urlPartQueryOrFrag_attrURL"));
    // The template itself is escaped for element text only.
    std::string v;
    set.execute("v", Value("<&>"), v);
    EXPECT_EQ(v, "&lt;&amp;&gt;");
}

// The recursive call inside range must end in the same context it starts in. Here item starts and
// ends in element text, so one copy serves every depth.
TEST(Escape, RecursiveTemplateSettlesItsContext) {
    Set set;
    install(set);
    set.parse(
        "list",
        R"~({{define "item"}}<li>{{.Name}}{{if .Kids}}<ul>{{range .Kids}}{{template "item" .}}{{end}}</ul>{{end}}</li>{{end}})~"
        R"~(<ul>{{template "item" .}}</ul>)~");
    const Value leaf(value::Map{{"Name", Value("<b>")}});
    // root has one child and leaf has no Kids, so the if in leaf's item is false and recursion
    // stops at depth two, where <b> is still escaped.
    const Value root(value::Map{{"Name", Value("r")}, {"Kids", Value(value::List{leaf})}});
    std::string out;
    set.execute("list", root, out);
    EXPECT_EQ(out, "<ul><li>r<ul><li>&lt;b&gt;</li></ul></li></ul>");
}

TEST(Escape, RunsOnceAndKeepsItsFailure) {
    Set set;
    install(set);
    set.parse("ok", "<p>{{.}}</p>");
    std::string out;
    set.execute("ok", Value("<x>"), out);
    set.execute("ok", Value("<x>"), out);
    // The second execution reuses the escaped tree: no second escaper piled on.
    EXPECT_EQ(out, "<p>&lt;x&gt;</p><p>&lt;x&gt;</p>");

    Set bad;
    install(bad);
    // The template ends inside a script element, so escaping fails whatever data is passed.
    bad.parse("bad", "<script>{{.}}");
    // Running twice checks that the failure is kept, giving the same message each time rather than
    // a different error or a silent success. jsCtxDivOp in the message is the context after {{.}}
    // in script, where a following / would be division.
    for (int i = 0; i < 2; ++i) {
        std::string o;
        try {
            bad.execute("bad", Value(1), o);
            ADD_FAILURE() << "executed";
        } catch (const tmpl::Error& e) {
            EXPECT_STREQ(e.what(),
                         "html/template:bad: ends in a non-text context: {stateJS delimNone "
                         "urlPartNone jsCtxDivOp attrNone elementScript <nil>}");
        }
        // Nothing is written before the refusal, so o stays empty on both attempts.
        EXPECT_EQ(o, "");
    }
}

// Escaping page succeeds and keeps open's own failure for when open is executed alone. That
// failure names the double-quoted attribute state open ends in.
TEST(Escape, OnlyTheFailingTemplateIsRefused) {
    Set set;
    install(set);
    // "open" cannot stand alone, but is fine where the caller closes its quote.
    set.parse("page", R"~({{define "open"}}<div class="{{end}}{{template "open"}}x">{{.}}</div>)~");
    std::string out;
    set.execute("page", Value("<y>"), out);
    EXPECT_EQ(out, R"~(<div class="x">&lt;y&gt;</div>)~");
    try {
        set.execute("open", Value(), out);
        ADD_FAILURE() << "executed";
    } catch (const EscapeError& e) {
        EXPECT_STREQ(e.what(),
                     "html/template:open: ends in a non-text context: {stateAttr "
                     "delimDoubleQuote urlPartNone jsCtxRegexp attrNone elementNone <nil>}");
    }
}

}  // namespace
}  // namespace rookery::tmpl::escape

namespace rookery::tmpl::escape {
namespace {

// The escaper counts its steps and refuses the template with its position once the count passes
// the limit, instead of running on.
TEST(Escape, NestedRangesPastTheBudgetAreRefusedNotHung) {
    // Each {{range}} body is escaped twice, so 30 nested ranges would take 2^30 steps.
    std::string text;
    for (int i = 0; i < 30; ++i) text += "{{range .}}";
    text += "x";
    for (int i = 0; i < 30; ++i) text += "{{end}}";
    const std::string got = refusal(text);
    EXPECT_TRUE(got.starts_with("html/template:z:1:")) << got;
    // Thirty levels need 2^30 = 1073741824 body passes, about a thousand times the limit of 2^20 =
    // 1048576, while ten levels need only 2^10 = 1024.
    EXPECT_TRUE(got.ends_with(": template too complex to escape: more than 1048576 steps")) << got;
    // Ten nested ranges are fine.
    EXPECT_EQ(render("{{range .}}{{range .}}{{range .}}{{range .}}{{range .}}{{range .}}{{range .}}"
                     "{{range .}}{{range .}}{{range .}}<b>{{.}}</b>"
                     "{{end}}{{end}}{{end}}{{end}}{{end}}{{end}}{{end}}{{end}}{{end}}{{end}}",
                     Value(value::List{})),
              "");
}

}  // namespace
}  // namespace rookery::tmpl::escape

namespace rookery::tmpl::escape {
namespace {

// Eight threads run the first execute of z at once. Every output must be the same fully escaped
// text, including the output of v's attribute copy.
TEST(Escape, FirstExecutionsFromManyThreadsEscapeOnce) {
    Set set;
    install(set);
    // v is called inside a quoted attribute, so the first execution must also create v's attribute
    // copy.
    set.parse("z", R"~({{define "v"}}{{.}}{{end}}<a title="{{template "v" .}}">{{.}}</a>)~");
    std::vector<std::string> outs(8);
    std::vector<std::thread> threads;
    for (auto& out : outs)
        threads.emplace_back([&set, &out] { set.execute("z", Value("<\"x\">"), out); });
    // Join every thread before checking, so each output is complete.
    for (auto& t : threads) t.join();
    for (const auto& out : outs)
        EXPECT_EQ(out, "<a title=\"&lt;&#34;x&#34;&gt;\">&lt;&#34;x&#34;&gt;</a>");
}

}  // namespace
}  // namespace rookery::tmpl::escape
