#pragma once
#include <string_view>

#include "rookery/template/token.hpp"

namespace rookery::tmpl {

// Splits a template's text into tokens, one next() at a time. Knows the
// delimiters (left, right; empty means "{{" and "}}"), the trim markers
// ("{{- " removes the blanks before the action, " -}}" those after it) and
// comments ("{{/* ... */}}", dropped); not the grammar. After an error or the
// end of input, next() keeps returning an eof token. The input must outlive
// the lexer and its tokens (their text views point into it).
class Lexer {
  public:
    Lexer(std::string_view input, std::string_view left, std::string_view right);

    Token next();

  private:
    enum class State {
        text,
        left_delim,
        comment,
        right_delim,
        inside_action,
        space,
        identifier,
        field,
        variable,
        quote,
        raw_quote,
        char_constant,
        number,
        done,
    };

    State lex_text();
    State lex_left_delim();
    State lex_comment();
    State lex_right_delim();
    State lex_inside_action();
    State lex_space();
    State lex_identifier();
    State lex_field_or_variable(TokenKind kind);
    State lex_quote();
    State lex_raw_quote();
    State lex_char();
    State lex_number();

    char32_t next_rune();
    char32_t peek_rune();
    void backup();
    bool accept(std::string_view valid);
    void accept_run(std::string_view valid);
    bool scan_number();
    bool at_terminator();
    bool at_right_delim(bool& trim) const;

    Token this_token(TokenKind kind);
    State emit(TokenKind kind);
    State error(std::string message);
    void ignore();

    std::string_view input_;
    std::string_view left_;
    std::string_view right_;
    State state_ = State::text;
    Pos pos_ = 0;
    Pos start_ = 0;
    std::size_t last_width_ = 0;
    int line_ = 1;
    int start_line_ = 1;
    int paren_depth_ = 0;
    bool has_token_ = false;
    Token token_;
};

}  // namespace rookery::tmpl
