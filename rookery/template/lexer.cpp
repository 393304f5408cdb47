/*
 * Turns template source into tokens, one per call to next(). The Lexer is a state machine: next()
 * runs the current state's function until one of them stores a token in token_ and sets
 * has_token_, and each state function returns the state to run next. start_ marks where the
 * pending token begins and pos_ where scanning has reached; this_token cuts the text between them,
 * while ignore() discards it. Text outside delimiters is found with string searches, and action
 * contents are read rune by rune through next_rune, backup and peek_rune. An error token moves the
 * lexer to done, so every later call returns eof.
 */
#include "rookery/template/lexer.hpp"

#include <array>

#include "rookery/fmt/printf.hpp"
#include "rookery/unicode/classes.hpp"

namespace rookery::tmpl {

namespace {

// No decoded rune can reach this value, because next_rune produces at most 21 bits, so it never
// collides with a real character.
constexpr char32_t eof_rune = 0xFFFFFFFF;
constexpr std::string_view left_comment = "/*";
constexpr std::string_view right_comment = "*/";
constexpr std::size_t trim_marker_len = 2;  // "- " or " -"

bool is_space(char32_t r) { return r == ' ' || r == '\t' || r == '\r' || r == '\n'; }

// Identifiers are "_", letters and decimal digits, in any script.
bool is_alphanumeric(char32_t r) {
    return r == '_' || unicode::is_letter(r) || unicode::is_digit(r);
}

// The marker needs whitespace after the '-', so "{{-3}}" lexes as the number -3 rather than a
// trim.
bool has_left_trim_marker(std::string_view s) {
    return s.size() >= 2 && s[0] == '-' && is_space(static_cast<unsigned char>(s[1]));
}

bool has_right_trim_marker(std::string_view s) {
    return s.size() >= 2 && is_space(static_cast<unsigned char>(s[0])) && s[1] == '-';
}

std::size_t left_trim_length(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && is_space(static_cast<unsigned char>(s[n]))) ++n;
    return n;
}

// Measures the whitespace to drop before a "{{- " delimiter.
std::size_t right_trim_length(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && is_space(static_cast<unsigned char>(s[s.size() - 1 - n]))) ++n;
    return n;
}

int count_lines(std::string_view s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

// Formats a rune for error messages with the %#U verb.
std::string rune_desc(char32_t r) {
    value::Value args[] = {static_cast<std::int64_t>(r)};
    return fmt::sprintf("%#U", args);
}

struct Keyword {
    std::string_view word;
    TokenKind kind;
};
// lex_identifier searches this list linearly, so order does not matter. true and false are not in
// it because they become bool constants.
constexpr std::array<Keyword, 11> keywords{{
    {"block", TokenKind::block},
    {"break", TokenKind::break_},
    {"continue", TokenKind::continue_},
    {"define", TokenKind::define},
    {"else", TokenKind::else_},
    {"end", TokenKind::end},
    {"if", TokenKind::if_},
    {"range", TokenKind::range},
    {"nil", TokenKind::nil},
    {"template", TokenKind::template_},
    {"with", TokenKind::with},
}};

}  // namespace

// Gives the text used for a token in parse errors. Kinds ordered after TokenKind::keyword are
// shown as <text>. Other tokens are quoted, and text longer than 10 bytes gets the %.10q precision
// followed by "...".
std::string describe(const Token& token) {
    switch (token.kind) {
        case TokenKind::eof:
            return "EOF";
        case TokenKind::error:
            return token.message;
        default:
            break;
    }
    if (token.kind > TokenKind::keyword) {
        // Appended, not concatenated: g++ -O3 warns falsely about `"<" + std::string`.
        std::string shown(1, '<');
        shown.append(token.text).push_back('>');
        return shown;
    }
    value::Value args[] = {token.text};
    if (token.text.size() > 10) return fmt::sprintf("%.10q", args) + "...";
    return fmt::sprintf("%q", args);
}

// An empty delimiter means the default braces, so callers may pass "" for either side.
Lexer::Lexer(std::string_view input, std::string_view left, std::string_view right)
    : input_(input), left_(left.empty() ? "{{" : left), right_(right.empty() ? "}}" : right) {}

// Runs states until one has produced a token. The done state builds an eof token without consuming
// input, so calls after the end, or after an error, keep returning eof.
Token Lexer::next() {
    while (!has_token_) {
        switch (state_) {
            case State::text:
                state_ = lex_text();
                break;
            case State::left_delim:
                state_ = lex_left_delim();
                break;
            case State::comment:
                state_ = lex_comment();
                break;
            case State::right_delim:
                state_ = lex_right_delim();
                break;
            case State::inside_action:
                state_ = lex_inside_action();
                break;
            case State::space:
                state_ = lex_space();
                break;
            case State::identifier:
                state_ = lex_identifier();
                break;
            case State::field:
                state_ = lex_field_or_variable(TokenKind::field);
                break;
            case State::variable:
                state_ = lex_field_or_variable(TokenKind::variable);
                break;
            case State::quote:
                state_ = lex_quote();
                break;
            case State::raw_quote:
                state_ = lex_raw_quote();
                break;
            case State::char_constant:
                state_ = lex_char();
                break;
            case State::number:
                state_ = lex_number();
                break;
            case State::done: {
                Token t;
                t.kind = TokenKind::eof;
                t.pos = pos_;
                t.line = line_;
                return t;
            }
        }
    }
    has_token_ = false;
    return std::move(token_);
}

// Decodes one UTF-8 sequence, taking its length from the lead byte. A truncated sequence, a bad
// continuation byte or a lone continuation byte yields U+FFFD and consumes one byte. Example: C3
// A9 gives n = 2, r = 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9. At the end it returns eof_rune
// with width 0, so backup() does nothing after it.
char32_t Lexer::next_rune() {
    if (pos_ >= input_.size()) {
        last_width_ = 0;
        return eof_rune;
    }
    auto b = static_cast<unsigned char>(input_[pos_]);
    char32_t r = b;
    std::size_t w = 1;
    if (b >= 0x80) {
        std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (pos_ + n <= input_.size() && n > 1) {
            r = b & (0x7F >> n);
            bool ok = true;
            for (std::size_t k = 1; k < n; ++k) {
                auto c = static_cast<unsigned char>(input_[pos_ + k]);
                ok = ok && (c & 0xC0) == 0x80;
                r = (r << 6) | (c & 0x3F);
            }
            if (ok)
                w = n;
            else
                r = 0xFFFD;
        } else {
            r = 0xFFFD;
        }
    }
    last_width_ = w;
    pos_ += w;
    if (r == '\n') ++line_;
    return r;
}

// Restores position, line and width, so a backup() after a peek still undoes the rune read before
// the peek.
char32_t Lexer::peek_rune() {
    std::size_t saved_width = last_width_;
    int saved_line = line_;
    Pos saved = pos_;
    char32_t r = next_rune();
    pos_ = saved;
    line_ = saved_line;
    last_width_ = saved_width;
    return r;
}

// Steps back one rune only. A second call does nothing, because the width is cleared; the line
// count drops when the rune stepped over is a newline.
void Lexer::backup() {
    if (last_width_ == 0) return;
    pos_ -= last_width_;
    if (input_[pos_] == '\n') --line_;
    last_width_ = 0;
}

// Only ASCII runes can match. On a miss the rune is pushed back, so accept never consumes what it
// rejects.
bool Lexer::accept(std::string_view valid) {
    char32_t r = next_rune();
    if (r != eof_rune && r < 0x80 && valid.find(static_cast<char>(r)) != std::string_view::npos)
        return true;
    backup();
    return false;
}

void Lexer::accept_run(std::string_view valid) {
    while (accept(valid)) {
    }
}

// The token covers start_ to pos_ and carries the line where it began. The next token then starts
// here.
Token Lexer::this_token(TokenKind kind) {
    Token t{kind, start_, input_.substr(start_, pos_ - start_), start_line_, {}};
    start_ = pos_;
    start_line_ = line_;
    return t;
}

// Returns done after eof and otherwise the current state. Most callers ignore this and return
// their own next state.
Lexer::State Lexer::emit(TokenKind kind) {
    token_ = this_token(kind);
    has_token_ = true;
    return kind == TokenKind::eof ? State::done : state_;
}

// The error token is placed at the start of the pending token. Returning done ends lexing.
Lexer::State Lexer::error(std::string message) {
    token_ = Token{TokenKind::error, start_, {}, start_line_, std::move(message)};
    has_token_ = true;
    return State::done;
}

// The skipped text's newlines are added here, so the line count stays right when markers or
// whitespace are dropped.
void Lexer::ignore() {
    line_ += count_lines(input_.substr(start_, pos_ - start_));
    start_ = pos_;
    start_line_ = line_;
}

// Checks " -" plus the delimiter before the bare delimiter, and reports which one matched through
// trim. It does not move pos_.
bool Lexer::at_right_delim(bool& trim) const {
    std::string_view rest = input_.substr(pos_);
    if (has_right_trim_marker(rest) && rest.substr(trim_marker_len).starts_with(right_)) {
        trim = true;
        return true;
    }
    trim = false;
    return rest.starts_with(right_);
}

// The line counter moves with next_rune() inside actions; in text it is
// counted in one go, so ignore() and the text state count what they skip.
Lexer::State Lexer::lex_text() {
    // Emits the text up to the next left delimiter. When "{{- " follows, the text's trailing
    // whitespace is cut off and skipped, so "a  {{- x}}" yields the text "a". Text that trims away
    // to nothing emits no token, and next() goes straight on into left_delim.
    std::string_view rest = input_.substr(pos_);
    auto x = rest.find(left_);
    if (x != std::string_view::npos) {
        // When x is 0 the delimiter starts right here and there is no text to emit.
        if (x > 0) {
            pos_ += x;
            std::size_t trim = 0;
            if (has_left_trim_marker(input_.substr(pos_ + left_.size())))
                trim = right_trim_length(input_.substr(start_, pos_ - start_));
            pos_ -= trim;
            line_ += count_lines(input_.substr(start_, pos_ - start_));
            Token t = this_token(TokenKind::text);
            pos_ += trim;
            ignore();
            if (!t.text.empty()) {
                token_ = std::move(t);
                has_token_ = true;
            }
        }
        return State::left_delim;
    }
    // With no delimiter left, the rest is one text token. The text state then runs again, finds
    // pos_ == start_, and emits eof on the next call.
    pos_ = input_.size();
    if (pos_ > start_) {
        line_ += count_lines(input_.substr(start_, pos_ - start_));
        emit(TokenKind::text);
        return State::text;
    }
    emit(TokenKind::eof);
    return State::done;
}

// A comment after the delimiter, optionally after "- ", produces no token. The delimiter and
// marker are discarded and the comment state takes over. Otherwise the token covers only the
// delimiter and the marker is skipped. Each new action starts at paren depth 0.
Lexer::State Lexer::lex_left_delim() {
    pos_ += left_.size();
    bool trim = has_left_trim_marker(input_.substr(pos_));
    std::size_t after_marker = trim ? trim_marker_len : 0;
    if (input_.substr(pos_ + after_marker).starts_with(left_comment)) {
        pos_ += after_marker;
        ignore();
        return State::comment;
    }
    Token t = this_token(TokenKind::left_delim);
    pos_ += after_marker;
    ignore();
    paren_depth_ = 0;
    token_ = std::move(t);
    has_token_ = true;
    return State::inside_action;
}

Lexer::State Lexer::lex_comment() {
    pos_ += left_comment.size();
    auto i = input_.substr(pos_).find(right_comment);
    if (i == std::string_view::npos) return error("unclosed comment");
    pos_ += i + right_comment.size();
    bool trim = false;
    if (!at_right_delim(trim)) return error("comment ends before closing delimiter");
    if (trim) pos_ += trim_marker_len;
    pos_ += right_.size();
    if (trim) pos_ += left_trim_length(input_.substr(pos_));
    ignore();
    return State::text;
}

// The " -" marker is skipped and is not part of the token. The token covers only the delimiter,
// and the following whitespace is dropped when trimming.
Lexer::State Lexer::lex_right_delim() {
    bool trim = false;
    at_right_delim(trim);
    if (trim) {
        pos_ += trim_marker_len;
        ignore();
    }
    pos_ += right_.size();
    Token t = this_token(TokenKind::right_delim);
    if (trim) {
        pos_ += left_trim_length(input_.substr(pos_));
        ignore();
    }
    token_ = std::move(t);
    has_token_ = true;
    return State::text;
}

// The right delimiter is checked before anything is read, so "}}" inside open parentheses reports
// "unclosed left paren".
Lexer::State Lexer::lex_inside_action() {
    bool trim = false;
    if (at_right_delim(trim)) {
        if (paren_depth_ == 0) return State::right_delim;
        return error("unclosed left paren");
    }
    char32_t r = next_rune();
    if (r == eof_rune) return error("unclosed action");
    if (is_space(r)) {
        backup();  // the space may start " -}}"
        return State::space;
    }
    switch (r) {
        case '=':
            emit(TokenKind::assign);
            return State::inside_action;
        case ':':
            // A ':' that is not followed by '=' is an error, not a char token.
            if (next_rune() != '=') return error("expected :=");
            emit(TokenKind::declare);
            return State::inside_action;
        case '|':
            emit(TokenKind::pipe);
            return State::inside_action;
        case '"':
            return State::quote;
        case '`':
            return State::raw_quote;
        case '$':
            return State::variable;
        case '\'':
            return State::char_constant;
        case '(':
            ++paren_depth_;
            emit(TokenKind::left_paren);
            return State::inside_action;
        case ')':
            // The depth goes negative only for a ')' with no matching '('.
            --paren_depth_;
            if (paren_depth_ < 0) return error("unexpected right paren");
            emit(TokenKind::right_paren);
            return State::inside_action;
        default:
            break;
    }
    if (r == '.') {
        // ".field" versus a number such as ".5".
        if (pos_ < input_.size()) {
            char c = input_[pos_];
            if (c < '0' || c > '9') return State::field;
        }
        backup();
        return State::number;
    }
    // A sign starts a number, and the number state rescans it from the backed-up position.
    if (r == '+' || r == '-' || (r >= '0' && r <= '9')) {
        backup();
        return State::number;
    }
    if (is_alphanumeric(r)) {
        backup();
        return State::identifier;
    }
    // Any other printable ASCII character, such as ',', becomes a one-character token for the
    // parser to judge.
    if (r < 0x80 && r >= 0x20 && r < 0x7F) {
        emit(TokenKind::char_);
        return State::inside_action;
    }
    return error("unrecognized character in action: " + rune_desc(r));
}

// Consumes a whitespace run. If the run ends just before "-}}", its last whitespace rune is handed
// back to form " -}}". With one rune in total nothing is emitted and right_delim takes over. With
// more, the earlier runes become a space token: in "x   -}}" the space token holds two spaces.
Lexer::State Lexer::lex_space() {
    int spaces = 0;
    while (is_space(peek_rune())) {
        next_rune();
        ++spaces;
    }
    // A space followed by "-}}" belongs to the closing delimiter.
    std::string_view from_last = input_.substr(pos_ - 1);
    if (has_right_trim_marker(from_last) && from_last.substr(trim_marker_len).starts_with(right_)) {
        --pos_;
        if (input_[pos_] == '\n') --line_;
        if (spaces == 1) return State::right_delim;
    }
    emit(TokenKind::space);
    return State::inside_action;
}

// Reads letters, digits and '_'. The word must be followed by a terminator, so "x-y" fails with
// "bad character". Keywords get their own kinds, true and false become bool constants, and any
// other word is an identifier.
Lexer::State Lexer::lex_identifier() {
    for (;;) {
        char32_t r = next_rune();
        if (is_alphanumeric(r)) continue;
        backup();
        std::string_view word = input_.substr(start_, pos_ - start_);
        if (!at_terminator()) return error("bad character " + rune_desc(r));
        for (const auto& k : keywords) {
            if (k.word == word) {
                emit(k.kind);
                return State::inside_action;
            }
        }
        if (word == "true" || word == "false")
            emit(TokenKind::bool_constant);
        else
            emit(TokenKind::identifier);
        return State::inside_action;
    }
}

// start_ still points at the '.' or '$' already read. A lone "." becomes a dot token and a lone
// "$" a variable token. Because '.' is a terminator, ".a.b" lexes as two field tokens.
Lexer::State Lexer::lex_field_or_variable(TokenKind kind) {
    if (at_terminator()) {  // "." or "$" alone
        emit(kind == TokenKind::variable ? TokenKind::variable : TokenKind::dot);
        return State::inside_action;
    }
    char32_t r;
    for (;;) {
        r = next_rune();
        if (!is_alphanumeric(r)) {
            backup();
            break;
        }
    }
    if (!at_terminator()) return error("bad character " + rune_desc(r));
    emit(kind);
    return State::inside_action;
}

// Lists what may follow a name or field: whitespace, end of input, one of ".,|:()", or the right
// delimiter. ':' allows "$x:=" without a space. The delimiter check uses pos_, which the peek left
// unmoved.
bool Lexer::at_terminator() {
    char32_t r = peek_rune();
    if (is_space(r)) return true;
    switch (r) {
        case eof_rune:
        case '.':
        case ',':
        case '|':
        case ':':
        case ')':
        case '(':
            return true;
        default:
            break;
    }
    return input_.substr(pos_).starts_with(right_);
}

// Only finds the closing quote; a backslash skips the next rune so "'\''" ends correctly. The
// content is not checked here, so 'ab' passes this state.
Lexer::State Lexer::lex_char() {
    for (;;) {
        char32_t r = next_rune();
        if (r == '\\') {
            r = next_rune();
            if (r != eof_rune && r != '\n') continue;
            return error("unterminated character constant");
        }
        if (r == eof_rune || r == '\n') return error("unterminated character constant");
        if (r == '\'') break;
    }
    emit(TokenKind::char_constant);
    return State::inside_action;
}

// The length of the digit set records the base: 11 for decimal, 23 for hex, 9 for octal, 3 for
// binary. Only decimal takes an 'e' exponent and only hex a 'p' one, so "0x1p-2" scans whole. An
// alphanumeric right after the number is consumed and reported false; "12ab" then fails with the
// text "12a".
bool Lexer::scan_number() {
    accept("+-");
    std::string_view digits = "0123456789_";
    if (accept("0")) {
        // A leading 0 does not mean octal in floats.
        if (accept("xX"))
            digits = "0123456789abcdefABCDEF_";
        else if (accept("oO"))
            digits = "01234567_";
        else if (accept("bB"))
            digits = "01_";
    }
    accept_run(digits);
    if (accept(".")) accept_run(digits);
    if (digits.size() == 11 && accept("eE")) {
        accept("+-");
        accept_run("0123456789_");
    }
    if (digits.size() == 23 && accept("pP")) {
        accept("+-");
        accept_run("0123456789_");
    }
    accept("i");
    if (is_alphanumeric(peek_rune())) {
        next_rune();
        return false;
    }
    return true;
}

// A sign directly after the first number starts a second part, which must end in 'i': "1+2i" is
// complex, while "1+2" is a bad number. The second scan_number consumes that sign itself.
Lexer::State Lexer::lex_number() {
    auto bad = [this] {
        value::Value args[] = {input_.substr(start_, pos_ - start_)};
        return error(fmt::sprintf("bad number syntax: %q", args));
    };
    if (!scan_number()) return bad();
    char32_t sign = peek_rune();
    if (sign == '+' || sign == '-') {
        // Complex: 1+2i, no spaces, ending in 'i'.
        if (!scan_number() || input_[pos_ - 1] != 'i') return bad();
        emit(TokenKind::complex);
        return State::inside_action;
    }
    emit(TokenKind::number);
    return State::inside_action;
}

// A backslash skips the next rune, so an escaped quote does not end the string. The token keeps
// both quotes and the escapes as written.
Lexer::State Lexer::lex_quote() {
    for (;;) {
        char32_t r = next_rune();
        if (r == '\\') {
            r = next_rune();
            if (r != eof_rune && r != '\n') continue;
            return error("unterminated quoted string");
        }
        if (r == eof_rune || r == '\n') return error("unterminated quoted string");
        if (r == '"') break;
    }
    emit(TokenKind::string);
    return State::inside_action;
}

// A raw string has no escapes and may span lines; next_rune counts each newline as it is read.
Lexer::State Lexer::lex_raw_quote() {
    for (;;) {
        char32_t r = next_rune();
        if (r == eof_rune) return error("unterminated raw quoted string");
        if (r == '`') break;
    }
    emit(TokenKind::raw_string);
    return State::inside_action;
}

}  // namespace rookery::tmpl
