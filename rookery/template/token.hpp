#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace rookery::tmpl {

// Byte offset into a template's source text.
using Pos = std::size_t;

// What a token is. Kinds after `keyword` are the keywords; the parser prints
// them as "<name>" in its error texts.
enum class TokenKind : unsigned char {
    error,          // a lexing fault; Token::message holds its text
    eof,            // end of the input
    text,           // plain text outside actions
    left_delim,     // "{{" (or the set's left delimiter), trim marker excluded
    right_delim,    // "}}" (or the set's right delimiter), trim marker excluded
    space,          // a run of blanks, tabs, carriage returns and line feeds
    bool_constant,  // true, false
    char_,          // any other printable ASCII character, such as ","
    char_constant,  // 'a', '\n'
    complex,        // 1+2i
    assign,         // =
    declare,        // :=
    field,          // .Name
    identifier,     // a function name
    left_paren,     // (
    right_paren,    // )
    number,         // 42, 0x1F, 1_000, 0o17, 0b1, 1.5e3, .5, 2i
    pipe,           // |
    raw_string,     // `raw`
    string,         // "quoted"
    variable,       // $ or $name
    keyword,        // marks the start of the keywords below
    block,          // block
    break_,         // break
    continue_,      // continue
    dot,            // .
    define,         // define
    else_,          // else
    end,            // end
    if_,            // if
    nil,            // nil
    range,          // range
    template_,      // template
    with,           // with
};

// One token: its kind, where it starts, its text (a view into the source) and
// the line it starts on (1-based).
struct Token {
    TokenKind kind = TokenKind::eof;
    Pos pos = 0;
    std::string_view text;
    int line = 1;
    std::string message;  // the fault's text, for TokenKind::error
};

// The token as parse error texts show it: EOF, the error message, "<if>" for
// keywords, the quoted text otherwise (cut to ten characters and "...").
std::string describe(const Token& token);

}  // namespace rookery::tmpl
