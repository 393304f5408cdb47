/*
 * Checks the lexer by flattening its token stream into one string per input and comparing that
 * string with the expected text. kind_name gives each token kind a short label and folds every
 * kind it does not list into "keyword". lex_all pulls tokens until eof or the first error, so an
 * error ends the stream and nothing after it is reported. The tests cover token forms, which
 * characters may make up a name, custom delimiters, and the line number each token carries.
 */
#include "rookery/template/lexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rookery::tmpl {
namespace {

// Delimiter tokens are labelled {{ and }} whatever delimiters are in use; the text after the colon
// shows the actual characters.
const char* kind_name(TokenKind k) {
    switch (k) {
        case TokenKind::error:
            return "error";
        case TokenKind::eof:
            return "eof";
        case TokenKind::text:
            return "text";
        case TokenKind::left_delim:
            return "{{";
        case TokenKind::right_delim:
            return "}}";
        case TokenKind::space:
            return "space";
        case TokenKind::bool_constant:
            return "bool";
        case TokenKind::char_:
            return "char";
        case TokenKind::char_constant:
            return "charconst";
        case TokenKind::complex:
            return "complex";
        case TokenKind::assign:
            return "=";
        case TokenKind::declare:
            return ":=";
        case TokenKind::field:
            return "field";
        case TokenKind::identifier:
            return "ident";
        case TokenKind::left_paren:
            return "(";
        case TokenKind::right_paren:
            return ")";
        case TokenKind::number:
            return "number";
        case TokenKind::pipe:
            return "|";
        case TokenKind::raw_string:
            return "raw";
        case TokenKind::string:
            return "string";
        case TokenKind::variable:
            return "var";
        // Covers the keyword kinds, such as range, if, block, . and nil, which the tests expect as
        // keyword.
        default:
            return "keyword";
    }
}

// Tokens as "kind:text" (errors as "error:message").
std::string lex_all(std::string_view input, std::string_view left = "",
                    std::string_view right = "") {
    // Without delimiters the lexer uses {{ and }}, as every call that omits them in these tests
    // expects.
    Lexer lex(input, left, right);
    std::string out;
    // Caps the loop at 1000 tokens, so a lexer that never reaches eof fails the test instead of
    // hanging it.
    for (int guard = 0; guard < 1000; ++guard) {
        Token t = lex.next();
        if (!out.empty()) out += " ";
        out += kind_name(t.kind);
        // An error shows its message in place of text; space and eof show only their label.
        if (t.kind == TokenKind::error)
            out += ":" + t.message;
        else if (t.kind != TokenKind::eof && t.kind != TokenKind::space)
            out += ":" + std::string(t.text);
        // Stops after eof or an error, which is where every expected string ends.
        if (t.kind == TokenKind::eof || t.kind == TokenKind::error) break;
    }
    return out;
}

TEST(Lexer, Tokens) {
    struct Case {
        const char* input;
        const char* want;
    } cases[] = {
        {"", "eof"},
        {"now is the time", "text:now is the time eof"},
        {"hello-{{/* this is a comment */}}-world", "text:hello- text:-world eof"},
        {"{{,@% }}", "{{:{{ char:, char:@ char:% space }}:}} eof"},
        {"{{((3))}}", "{{:{{ (:( (:( number:3 ):) ):) }}:}} eof"},
        {"{{}}", "{{:{{ }}:}} eof"},
        {"{{for}}", "{{:{{ ident:for }}:}} eof"},
        {"{{block}}", "{{:{{ keyword:block }}:}} eof"},
        {"{{\"abc \\n\\t\\\" \"}}", "{{:{{ string:\"abc \\n\\t\\\" \" }}:}} eof"},
        {"{{`abc\n\t\" `}}", "{{:{{ raw:`abc\n\t\" ` }}:}} eof"},
        {"{{1 02 0x14 0X14 -7.2i 1e3 1E3 +1.2e-4 4.2i 1+2i 1_2 0x1.e_fp4 0X1.E_FP4}}",
         "{{:{{ number:1 space number:02 space number:0x14 space number:0X14 space number:-7.2i "
         "space "
         "number:1e3 space number:1E3 space number:+1.2e-4 space number:4.2i space complex:1+2i "
         "space "
         "number:1_2 space number:0x1.e_fp4 space number:0X1.E_FP4 }}:}} eof"},
        {"{{'a' '\\n' '\\'' '\\\\' '\\u00FF' '\\xFF' '本'}}",
         "{{:{{ charconst:'a' space charconst:'\\n' space charconst:'\\'' space charconst:'\\\\' "
         "space "
         "charconst:'\\u00FF' space charconst:'\\xFF' space charconst:'本' }}:}} eof"},
        {"{{true false}}", "{{:{{ bool:true space bool:false }}:}} eof"},
        {"{{.}}", "{{:{{ keyword:. }}:}} eof"},
        {"{{nil}}", "{{:{{ keyword:nil }}:}} eof"},
        {"{{.x . .2 .x.y.z}}",
         "{{:{{ field:.x space keyword:. space number:.2 space field:.x field:.y field:.z }}:}} "
         "eof"},
        {"{{range if else end with}}",
         "{{:{{ keyword:range space keyword:if space keyword:else space keyword:end space "
         "keyword:with }}:}} eof"},
        {"{{$c := printf $ $hello $23 $ $var.Field .Method}}",
         "{{:{{ var:$c space :=::= space ident:printf space var:$ space var:$hello space var:$23 "
         "space "
         "var:$ space var:$var field:.Field space field:.Method }}:}} eof"},
        {"{{$x = 3}}", "{{:{{ var:$x space =:= space number:3 }}:}} eof"},
        {"{{$v, $w := 3}}",
         "{{:{{ var:$v char:, space var:$w space :=::= space number:3 }}:}} eof"},
        {"{{(.X).Y}}", "{{:{{ (:( field:.X ):) field:.Y }}:}} eof"},
        {"intro {{echo hi 1.2 |noargs|args 1 \"hi\"}} outro",
         "text:intro  {{:{{ ident:echo space ident:hi space number:1.2 space |:| ident:noargs |:| "
         "ident:args space number:1 space string:\"hi\" }}:}} text: outro eof"},
        // Trim markers eat the blanks on their side, line feeds included.
        {"hello- {{- 3 -}} -world", "text:hello- {{:{{ number:3 }}:}} text:-world eof"},
        {"hello-\n\t{{- /* hello */ -}}\n -world", "text:hello- text:-world eof"},
        {"{{-3}}", "{{:{{ number:-3 }}:}} eof"},
        {"{{3-}}", "{{:{{ error:bad number syntax: \"3-\""},
        {"{{- 3 }}", "{{:{{ number:3 space }}:}} eof"},
        // Faults.
        {"#{{\1}}", "text:# {{:{{ error:unrecognized character in action: U+0001"},
        {"{{", "{{:{{ error:unclosed action"},
        {"{{range", "{{:{{ keyword:range error:unclosed action"},
        {"{{\"\n\"}}", "{{:{{ error:unterminated quoted string"},
        {"{{`xx}}", "{{:{{ error:unterminated raw quoted string"},
        {"{{'\n}}", "{{:{{ error:unterminated character constant"},
        {"{{3k}}", "{{:{{ error:bad number syntax: \"3k\""},
        {"{{(3}}", "{{:{{ (:( number:3 error:unclosed left paren"},
        {"{{3)}}", "{{:{{ number:3 error:unexpected right paren"},
        {"{{x:y}}", "{{:{{ ident:x error:expected :="},
        {"{{.x@}}", "{{:{{ error:bad character U+0040 '@'"},
        {"{{.Prénom .名前}}", "{{:{{ field:.Prénom space field:.名前 }}:}} eof"},
        {"{{.x€}}", "{{:{{ error:bad character U+20AC '€'"},
        {"{{€}}", "{{:{{ error:unrecognized character in action: U+20AC '€'"},
        {"hello {{/* unclosed", "text:hello  error:unclosed comment"},
        {"{{/* a */ }}", "error:comment ends before closing delimiter"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lex_all(c.input), c.want) << "input: " << c.input;
    }
}

// A character that cannot continue a name is reported as a bad character with its code point,
// quoted as well only when it is printable; format, unassigned and noncharacter points therefore
// show only U+ and hex. Decimal digits of other scripts continue a name but not a number, so 3
// followed by an Arabic-Indic digit is bad number syntax.
TEST(Lexer, IdentifiersAreLettersAndDecimalDigitsOfAnyScript) {
    // Each side of a class boundary, as the Unicode data draws it: letters (L*)
    // and decimal digits (Nd) continue a name; marks, other numbers, symbols,
    // format characters and unassigned code points do not.
    struct Case {
        const char* input;
        const char* want;
    } cases[] = {
        {"{{.\u00AA\u00B5\u00BA}}", "{{:{{ field:.\u00AA\u00B5\u00BA }}:}} eof"},
        {"{{.x\u00D7}}", "{{:{{ error:bad character U+00D7 '\u00D7'"},
        {"{{.x\u00B2}}", "{{:{{ error:bad character U+00B2 '\u00B2'"},  // No, not Nd
        {"{{.x\u0660\u0669}}", "{{:{{ field:.x\u0660\u0669 }}:}} eof"},
        {"{{.x\u066A}}", "{{:{{ error:bad character U+066A '\u066A'"},
        {"{{.x\uFF10\U0001D7CE}}", "{{:{{ field:.x\uFF10\U0001D7CE }}:}} eof"},
        {"{{.e\u0301}}", "{{:{{ error:bad character U+0301 '\u0301'"},  // a mark
        {"{{.x\u00AD}}", "{{:{{ error:bad character U+00AD"},  // format: no quoted form
        {"{{.x\u0378}}", "{{:{{ error:bad character U+0378"},  // unassigned
        {"{{.\uFDF0\uFDFB}}", "{{:{{ field:.\uFDF0\uFDFB }}:}} eof"},
        {"{{.x\uFDFC}}", "{{:{{ error:bad character U+FDFC '\uFDFC'"},
        {"{{.x\uFDFF}}", "{{:{{ error:bad character U+FDFF '\uFDFF'"},
        {"{{.x\uFDD0}}", "{{:{{ error:bad character U+FDD0"},
        {"{{.\U00010000\U00020000}}", "{{:{{ field:.\U00010000\U00020000 }}:}} eof"},
        {"{{.x\U0001F600}}", "{{:{{ error:bad character U+1F600 '\U0001F600'"},
        {"{{\u0411\u0443\u043A\u0432\u0430 1}}",
         "{{:{{ ident:\u0411\u0443\u043A\u0432\u0430 space number:1 }}:}} eof"},
        {"{{$\u5909\u6570}}", "{{:{{ var:$\u5909\u6570 }}:}} eof"},
        {"{{3\u0663}}", "{{:{{ error:bad number syntax: \"3\u0663\""},
        // White space between tokens is the template language's own: U+00A0
        // and U+3000 are not blanks there.
        {"{{.x\u00A0}}", "{{:{{ error:bad character U+00A0"},
        {"{{\u3000}}", "{{:{{ error:unrecognized character in action: U+3000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lex_all(c.input), c.want) << "input: " << c.input;
    }
}

TEST(Lexer, OtherDelimiters) {
    EXPECT_EQ(lex_all("<<.A>> {{.B}} <<- 3 ->>x", "<<", ">>"),
              "{{:<< field:.A }}:>> text: {{.B}} {{:<< number:3 }}:>> text:x eof");
    EXPECT_EQ(lex_all("$$/* c */@@ {{x}}", "$$", "@@"), "text: {{x}} eof");
    EXPECT_EQ(lex_all("[[.x]][[ if ]]", "[[", "]]"),
              "{{:[[ field:.x }}:]] {{:[[ space keyword:if space }}:]] eof");
    // A comment must follow the delimiter (or its trim marker) directly.
    EXPECT_EQ(lex_all("{{ /* c */}}"),
              "{{:{{ space char:/ char:* space ident:c space char:* char:/ }}:}} eof");
}

TEST(Lexer, LinesCountAcrossTextActionsAndComments) {
    Lexer lex("a\nb{{/*\n\n*/}}\n{{.x\n.y}}\n{{z}}", "", "");
    std::vector<std::pair<std::string, int>> got;
    for (Token t = lex.next(); t.kind != TokenKind::eof; t = lex.next())
        if (t.kind != TokenKind::space) got.emplace_back(std::string(t.text), t.line);
    std::vector<std::pair<std::string, int>> want = {
        {"a\nb", 1}, {"\n", 4}, {"{{", 5}, {".x", 5}, {".y", 6},
        {"}}", 6},   {"\n", 6}, {"{{", 7}, {"z", 7},  {"}}", 7},
    };
    EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace rookery::tmpl
