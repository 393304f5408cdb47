/*
 * Parses template source into a set of named trees: the top-level template plus one tree for each
 * define and block. A recursive-descent Parser pulls tokens from the Lexer through a three-slot
 * push-back buffer and builds nodes top-down. It tracks the variables in scope (vars_), the
 * nesting of range bodies for break and continue, and a depth counter that stops runaway nesting.
 * Number and quoted-constant helpers decode literals into NumberNode and StringNode values. Errors
 * are thrown as ParseError with a "template: NAME:LINE: " prefix.
 */
#include "rookery/template/parser.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "rookery/fmt/printf.hpp"
#include "rookery/template/lexer.hpp"

namespace rookery::tmpl {

namespace {

std::string quoted(std::string_view s) { return fmt::quote(s); }

// Relies on fmt's "%c" conversion to write the code point; callers pass only values already
// checked to lie in the Unicode range and outside surrogates.
void append_utf8(std::string& out, char32_t r) {
    value::Value args[] = {static_cast<std::int64_t>(r)};
    fmt::append_sprintf(out, "%c", args);
}

// Returns -1 for a non-hex character. parse_uint also uses it for plain digits and rejects any
// result at or above the base, so '9' fails in octal.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One character or escape of a quoted constant at s[i]; false when malformed.
bool unquote_char(std::string_view s, std::size_t& i, char quote, std::string& out) {
    // An unescaped quote of the constant's own kind is rejected inside the body. For "''", for
    // example, the character constant is empty and fails.
    char c = s[i];
    if (c == quote && (quote == '\'' || quote == '"')) return false;
    if (c != '\\') {
        // A whole UTF-8 sequence, so that a character constant such as 'é'
        // is one character.
        auto b = static_cast<unsigned char>(c);
        // The lead byte sets how many bytes are copied as one character: 4 from 0xF0, 3 from 0xE0,
        // 2 from 0xC0, else 1. The count is clamped to the bytes left, and continuation bytes are
        // not checked.
        std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        n = std::min(n, s.size() - i);
        out.append(s.substr(i, n));
        i += n;
        return true;
    }
    // A backslash at the very end has nothing to escape and fails.
    if (i + 1 >= s.size()) return false;
    char e = s[i + 1];
    i += 2;
    switch (e) {
        case 'a':
            out.push_back('\a');
            return true;
        case 'b':
            out.push_back('\b');
            return true;
        case 'f':
            out.push_back('\f');
            return true;
        case 'n':
            out.push_back('\n');
            return true;
        case 'r':
            out.push_back('\r');
            return true;
        case 't':
            out.push_back('\t');
            return true;
        case 'v':
            out.push_back('\v');
            return true;
        case '\\':
            out.push_back('\\');
            return true;
        case '\'':
        case '"':
            // \' is allowed only in character constants and \" only in double-quoted strings, so
            // "\'" inside a double-quoted string fails.
            if (e != quote) return false;
            out.push_back(e);
            return true;
        case 'x':
        case 'u':
        case 'U': {
            std::size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
            if (i + n > s.size()) return false;
            std::uint32_t v = 0;
            for (std::size_t k = 0; k < n; ++k) {
                int h = hex_value(s[i + k]);
                if (h < 0) return false;
                v = v * 16 + static_cast<std::uint32_t>(h);
            }
            i += n;
            if (e == 'x') {
                out.push_back(static_cast<char>(v));
                return true;
            }
            // Code points above 0x10FFFF and surrogates (0xD800 to 0xDFFF) cannot be encoded and
            // fail.
            if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
            append_utf8(out, v);
            return true;
        }
        default:
            // An octal escape is exactly three digits, the first being e. The value must fit a
            // byte: \377 is 255 and passes, while \400 is 256 and fails.
            if (e >= '0' && e <= '7') {
                if (i + 2 > s.size()) return false;
                std::uint32_t v = static_cast<std::uint32_t>(e - '0');
                for (std::size_t k = 0; k < 2; ++k) {
                    char d = s[i + k];
                    if (d < '0' || d > '7') return false;
                    v = v * 8 + static_cast<std::uint32_t>(d - '0');
                }
                if (v > 255) return false;
                i += 2;
                out.push_back(static_cast<char>(v));
                return true;
            }
            return false;
    }
}

// Underscores may stand only between digits, or between a base prefix and a
// digit.
bool underscore_ok(std::string_view s) {
    // saw records the last class of character seen: '^' at the start, '0' for a digit or a base
    // prefix, '_' for an underscore, '!' for anything else. So "1_000" and "0x_1f" pass, while
    // "_1", "1__0", "1_" and "1_.5" fail.
    char saw = '^';
    std::size_t i = 0;
    // The sign is stripped first, so "-1_0" is checked as "1_0".
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    bool hex = false;
    auto lower = [](char c) { return static_cast<char>(c | 0x20); };
    if (s.size() >= 2 && s[0] == '0' &&
        (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
        i = 2;
        saw = '0';
        hex = lower(s[1]) == 'x';
    }
    for (; i < s.size(); ++i) {
        char c = s[i];
        // Letters a to f count as digits only after "0x". In "1e_5" the 'e' counts as other, so
        // the underscore after it fails.
        if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
            saw = '0';
            continue;
        }
        if (c == '_') {
            if (saw != '0') return false;
            saw = '_';
            continue;
        }
        if (saw == '_') return false;
        saw = '!';
    }
    return saw != '_';
}

std::string strip_underscores(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != '_') out.push_back(c);
    return out;
}

// Unsigned integer with the base taken from the prefix (0x, 0o, 0b, 0 octal).
bool parse_uint(std::string_view text, std::uint64_t& out) {
    // Signs are rejected here because parse_int strips them before calling this function.
    if (text.empty() || text[0] == '+' || text[0] == '-') return false;
    if (text.find('_') != std::string_view::npos && !underscore_ok(text)) return false;
    std::string s = strip_underscores(text);
    int base = 10;
    std::size_t i = 0;
    // A leading 0 selects the base: "0x" gives 16, "0o" gives 8 and "0b" gives 2. A bare leading 0
    // means octal, so "017" is 15.
    if (s.size() >= 2 && s[0] == '0') {
        char p = static_cast<char>(s[1] | 0x20);
        if (p == 'x') {
            base = 16;
            i = 2;
        } else if (p == 'o') {
            base = 8;
            i = 2;
        } else if (p == 'b') {
            base = 2;
            i = 2;
        } else {
            base = 8;
            i = 1;
        }
    }
    // A prefix with no digits, such as "0x", fails. A lone "0" is octal with no further digits, so
    // it passes as 0.
    if (i >= s.size() && !(base == 8 && i == 1)) return false;
    std::uint64_t v = 0;
    for (; i < s.size(); ++i) {
        int d = hex_value(s[i]);
        if (d < 0 || d >= base) return false;
        // Checks before multiplying so the value never wraps. "18446744073709551615" fits exactly,
        // while one more fails.
        if (v > (UINT64_MAX - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base))
            return false;
        v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    }
    out = v;
    return true;
}

bool parse_int(std::string_view text, std::int64_t& out) {
    bool neg = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        neg = text[0] == '-';
        text.remove_prefix(1);
    }
    std::uint64_t u = 0;
    if (!parse_uint(text, u)) return false;
    if (neg) {
        // A negative number may reach 2^63 in magnitude, so "-9223372036854775808" gives INT64_MIN
        // through the unsigned negation 0 - u.
        if (u > static_cast<std::uint64_t>(INT64_MAX) + 1) return false;
        out = static_cast<std::int64_t>(0 - u);
    } else {
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return false;
        out = static_cast<std::int64_t>(u);
    }
    return true;
}

bool parse_float(std::string_view text, double& out) {
    if (text.find('_') != std::string_view::npos && !underscore_ok(text)) return false;
    std::string s = strip_underscores(text);
    std::string_view body = s;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
    // A hexadecimal float must have a p exponent. A decimal one may hold only digits, '.', 'e',
    // signs and exponent signs, so strtod cannot accept "inf", "nan" or prefixes it would
    // otherwise read.
    bool hex = body.size() >= 2 && body[0] == '0' && (body[1] | 0x20) == 'x';
    if (hex && body.find_first_of("pP") == std::string_view::npos)
        return false;  // a hexadecimal float needs its exponent
    if (!hex) {
        // Only digits, one point and an exponent: no "inf", "nan", "0o17".
        for (char c : body)
            if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' ||
                  c == '-'))
                return false;
    }
    // An empty string would pass the end check below with strtod consuming nothing, so it is
    // rejected here.
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    // strtod must consume the whole string. Overflow to infinity fails, while underflow toward
    // zero is accepted.
    if (end != s.c_str() + s.size()) return false;
    if (errno == ERANGE && std::isinf(d)) return false;
    out = d;
    return true;
}

// The number splits at the first sign after position 0 that does not follow 'e' or 'p' in either
// case. For "1e+5+2i" the '+' after 'e' is skipped, giving real part "1e+5" and imaginary part
// "+2". Without such a sign it fails.
bool parse_complex(std::string_view text, std::complex<double>& out) {
    // "re+imi" or "re-imi": split at the sign that is not the leading one
    // and not an exponent's.
    for (std::size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        char prev = static_cast<char>(text[i - 1] | 0x20);
        if ((c == '+' || c == '-') && prev != 'e' && prev != 'p') {
            double re = 0, im = 0;
            std::string_view imag = text.substr(i);
            if (imag.empty() || imag.back() != 'i') return false;
            if (!parse_float(text.substr(0, i), re) ||
                !parse_float(imag.substr(0, imag.size() - 1), im))
                return false;
            out = {re, im};
            return true;
        }
    }
    return false;
}

// Both bounds are 2^63 and 2^64 as doubles, and the upper bound is exclusive because neither value
// fits its integer type. The checks have to come before the casts, since casting an out-of-range
// double to an integer is undefined behavior.
bool fits_int64(double f) { return f >= -9223372036854775808.0 && f < 9223372036854775808.0; }
bool fits_uint64(double f) { return f >= 0 && f < 18446744073709551616.0; }

// Fills the integer views of a number known as a float.
void from_float(NumberNode& n) {
    if (!n.is_int && fits_int64(n.float64) &&
        static_cast<double>(static_cast<std::int64_t>(n.float64)) == n.float64) {
        n.is_int = true;
        n.int64 = static_cast<std::int64_t>(n.float64);
    }
    if (!n.is_uint && fits_uint64(n.float64) &&
        static_cast<double>(static_cast<std::uint64_t>(n.float64)) == n.float64) {
        n.is_uint = true;
        n.uint64 = static_cast<std::uint64_t>(n.float64);
    }
}

// A complex with a zero imaginary part is also a float, and perhaps an integer: "1+0i" gives float
// 1 and int 1. is_complex stays true.
void simplify_complex(NumberNode& n) {
    n.is_float = n.complex128.imag() == 0;
    if (n.is_float) {
        n.float64 = n.complex128.real();
        from_float(n);
    }
}

bool contains_any(std::string_view s, std::string_view chars) {
    return s.find_first_of(chars) != std::string_view::npos;
}

// The value a number has as an operand: complex, float64 or int; an unsigned
// number beyond int is an error at execution ("... overflows int").
void set_constant(NumberNode& n) {
    // The order of the tests decides the operand type. Complex always wins, so "0i" stays complex.
    // Hex integers are excluded from the float test because hex digits can include 'e': "0x1e" is
    // an int. Character constants are excluded because their text can hold '.': "'.'" is an int.
    // "1.0" and "1e3" are floats even though they are exact integers. A number with only a uint
    // view sets overflows and leaves constant unset.
    std::string_view t = n.text;
    bool hex_int =
        t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X') && !contains_any(t, "pP");
    bool rune_int = !t.empty() && t[0] == '\'';
    if (n.is_complex)
        n.constant = n.complex128;
    else if (n.is_float && !hex_int && !rune_int && contains_any(t, ".eEpP"))
        n.constant = n.float64;
    else if (n.is_int)
        n.constant = n.int64;
    else if (n.is_uint)
        n.overflows = true;
}

// Wraps one lexer and one source text, and its tokens hold views into text_. run() is meant to be
// called once, because it moves the results out.
class Parser {
  public:
    // lex_ is declared before text_, so it is built first over the caller's text and then replaced
    // by a lexer over the shared copy once text_ exists.
    Parser(std::string_view name, std::string_view text, std::string_view left,
           std::string_view right, const std::function<bool(std::string_view)>& is_function)
        : lex_(text, left, right),
          parse_name_(name),
          text_(std::make_shared<const std::string>(text)),
          is_function_(is_function) {
        // The lexer reads the shared copy so that tokens point into the
        // text that the trees keep.
        lex_ = Lexer(*text_, left, right);
    }

    TreeSet run();

  private:
    // Token buffer with three tokens of look-ahead, as the grammar needs
    // ("$x foo" versus "$x := foo").
    Token next() {
        // token_ acts as a stack of pushed-back tokens, with the next one at
        // token_[peek_count_-1]. When the stack is empty, a fresh token is read into token_[0].
        if (peek_count_ > 0)
            --peek_count_;
        else
            token_[0] = lex_.next();
        return token_[peek_count_];
    }
    // Works only right after next(), while the returned token still sits in its slot.
    void backup() { ++peek_count_; }
    // After the call, next() yields t1 and then token_[0], which is the token that was read last.
    // Any space tokens skipped in between are not restored.
    void backup2(Token t1) {
        token_[1] = std::move(t1);
        peek_count_ = 2;
    }
    // next() then yields t2, then t1, then token_[0]. The pipeline uses this to replay a variable,
    // the space after it, and the token that followed.
    void backup3(Token t2, Token t1) {
        token_[1] = std::move(t1);
        token_[2] = std::move(t2);
        peek_count_ = 3;
    }
    const Token& peek() {
        if (peek_count_ > 0) return token_[peek_count_ - 1];
        peek_count_ = 1;
        token_[0] = lex_.next();
        return token_[0];
    }
    Token next_non_space() {
        Token t;
        do {
            t = next();
        } while (t.kind == TokenKind::space);
        return t;
    }
    // Skips space tokens and leaves the first other token buffered. The reference is valid only
    // until the next read.
    const Token& peek_non_space() {
        Token t = next_non_space();
        backup();
        return token_[peek_count_ - 1];
    }

    // The line is the line of token_[0], the token most recently read from the lexer.
    [[noreturn]] void errorf(const std::string& message) {
        throw ParseError("template: " + parse_name_ + ":" + std::to_string(token_[0].line) + ": " +
                         message);
    }
    [[noreturn]] void unexpected(const Token& token, std::string_view context);
    Token expect(TokenKind kind, std::string_view context) {
        Token t = next_non_space();
        if (t.kind != kind) unexpected(t, context);
        return t;
    }

    // Counts nesting so that deep templates fail cleanly instead of
    // overflowing the stack.
    struct DepthGuard {
        // Each nested list or pipeline adds one level. Going past max_parse_depth throws before
        // the recursion can exhaust the stack.
        explicit DepthGuard(Parser& p) : p_(p) {
            if (++p_.depth_ > max_parse_depth) p_.errorf("max expression depth exceeded");
        }
        ~DepthGuard() { --p_.depth_; }
        Parser& p_;
    };

    void parse_top();
    void parse_definition();
    void add(std::unique_ptr<Tree> tree);
    // Every tree shares parse_name_ and the whole source text, so location() works inside define
    // and block trees too.
    std::unique_ptr<Tree> new_tree(std::string name) {
        auto t = std::make_unique<Tree>();
        t->name = std::move(name);
        t->parse_name = parse_name_;
        t->text = text_;
        return t;
    }
    std::unique_ptr<ListNode> item_list(NodePtr& end);
    NodePtr text_or_action();
    NodePtr action();
    NodePtr break_control(Pos pos, int line, bool is_break);
    std::unique_ptr<PipeNode> pipeline(std::string_view context, TokenKind end);
    void check_pipeline(PipeNode& pipe, std::string_view context);
    template <class N>
    NodePtr parse_control(std::string_view context);
    NodePtr end_control();
    NodePtr else_control();
    NodePtr block_control();
    NodePtr template_control();
    std::string parse_template_name(const Token& token, std::string_view context);
    std::unique_ptr<CommandNode> command();
    NodePtr operand();
    NodePtr term();
    NodePtr use_var(Pos pos, std::string_view name);
    NodePtr new_number(const Token& token);
    std::unique_ptr<VariableNode> new_variable(Pos pos, std::string_view text);

    Lexer lex_;
    std::string parse_name_;
    std::shared_ptr<const std::string> text_;
    const std::function<bool(std::string_view)>& is_function_;
    Token token_[3];
    int peek_count_ = 0;
    // "$" is always in scope. Controls truncate this list back to its earlier size at their end,
    // and define and block bodies start over from {"$"}.
    std::vector<std::string> vars_{"$"};
    // Counts enclosing range bodies. break and continue need it to be above zero.
    int range_depth_ = 0;
    // The line of the current action's left delimiter, used in lexer error texts; 0 outside any
    // action.
    int action_line_ = 0;
    int depth_ = 0;
    TreeSet trees_;
};

// Splits on every dot and keeps empty parts: "$x.A.B" gives {"$x","A","B"} and "a..b" gives
// {"a","","b"}.
std::vector<std::string> split_dots(std::string_view s) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        auto dot = s.find('.', start);
        parts.emplace_back(s.substr(start, dot == std::string_view::npos ? s.npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

// A lexer error in an action that started on an earlier line gets " in action started at
// NAME:LINE". When the message already ends in " action", " in action" is cut off, so it reads
// "... action started at NAME:3".
void Parser::unexpected(const Token& token, std::string_view context) {
    if (token.kind == TokenKind::error) {
        std::string extra;
        if (action_line_ != 0 && action_line_ != token.line) {
            extra = " in action started at " + parse_name_ + ":" + std::to_string(action_line_);
            if (token.message.ends_with(" action"))
                extra = extra.substr(std::string_view(" in action").size());
        }
        errorf(token.message + extra);
    }
    errorf("unexpected " + describe(token) + " in " + std::string(context));
}

TreeSet Parser::run() {
    parse_top();
    return std::move(trees_);
}

// The top level watches for "{{define". After the delimiter, one more non-space token is read; if
// it is not define, the delimiter is pushed back so text_or_action sees the whole action.
void Parser::parse_top() {
    auto tree = new_tree(parse_name_);
    tree->root = std::make_unique<ListNode>(peek().pos);
    while (peek().kind != TokenKind::eof) {
        if (peek().kind == TokenKind::left_delim) {
            Token delim = next();
            if (next_non_space().kind == TokenKind::define) {
                parse_definition();
                continue;
            }
            backup2(std::move(delim));
        }
        NodePtr n = text_or_action();
        // At the top level no control is open for {{end}} or {{else}} to close, so either one is
        // an error.
        if (n->type == NodeType::end || n->type == NodeType::else_)
            errorf("unexpected " + to_string(*n));
        tree->root->nodes.push_back(std::move(n));
    }
    add(std::move(tree));
}

// A new tree replaces an existing one when that one is absent or blank. Otherwise a non-blank
// newcomer is a multiple-definition error and a blank one is dropped. Defining "a" as "  " and
// then as "x" keeps "x"; "x" twice fails.
void Parser::add(std::unique_ptr<Tree> tree) {
    auto it = trees_.find(tree->name);
    if (it == trees_.end() || is_empty_tree(it->second->root.get())) {
        trees_[tree->name] = std::move(tree);
        return;
    }
    if (!is_empty_tree(tree->root.get()))
        errorf("template: multiple definition of template " + quoted(tree->name));
}

// The name must be a quoted or raw string. The body sees only "$", and the outer variables come
// back afterward. The body must close with {{end}}, so an {{else}} that ends it is an error.
void Parser::parse_definition() {
    constexpr std::string_view context = "define clause";
    Token name = next_non_space();
    if (name.kind != TokenKind::string && name.kind != TokenKind::raw_string)
        unexpected(name, context);
    std::string tree_name;
    if (!unquote(name.text, tree_name)) errorf("invalid syntax");
    expect(TokenKind::right_delim, context);
    auto tree = new_tree(tree_name);
    auto saved_vars = std::move(vars_);
    vars_ = {"$"};
    NodePtr end;
    tree->root = item_list(end);
    if (end->type != NodeType::end)
        errorf("unexpected " + to_string(*end) + " in " + std::string(context));
    vars_ = std::move(saved_vars);
    add(std::move(tree));
}

// Reads nodes until an {{end}} or {{else}}, which is handed back through end without being added
// to the list. Hitting EOF first throws.
std::unique_ptr<ListNode> Parser::item_list(NodePtr& end) {
    DepthGuard guard(*this);
    auto list = std::make_unique<ListNode>(peek_non_space().pos);
    while (peek_non_space().kind != TokenKind::eof) {
        NodePtr n = text_or_action();
        if (n->type == NodeType::end || n->type == NodeType::else_) {
            end = std::move(n);
            return list;
        }
        list->nodes.push_back(std::move(n));
    }
    errorf("unexpected EOF");
}

NodePtr Parser::text_or_action() {
    Token token = next_non_space();
    switch (token.kind) {
        case TokenKind::text:
            return std::make_unique<TextNode>(token.pos, std::string(token.text));
        case TokenKind::left_delim: {
            // action_line_ is set only while this action parses, so errors inside it can name
            // where it began.
            action_line_ = token.line;
            NodePtr n = action();
            action_line_ = 0;
            return n;
        }
        default:
            unexpected(token, "input");
    }
}

NodePtr Parser::action() {
    Token token = next_non_space();
    switch (token.kind) {
        case TokenKind::block:
            return block_control();
        case TokenKind::break_:
            return break_control(token.pos, token.line, true);
        case TokenKind::continue_:
            return break_control(token.pos, token.line, false);
        case TokenKind::else_:
            return else_control();
        case TokenKind::end:
            return end_control();
        case TokenKind::if_:
            return parse_control<IfNode>("if");
        case TokenKind::range:
            return parse_control<RangeNode>("range");
        case TokenKind::template_:
            return template_control();
        case TokenKind::with:
            return parse_control<WithNode>("with");
        default:
            break;
    }
    // Not a keyword: the token goes back and the action parses as a pipeline.
    backup();
    const Token& t = peek();
    Pos pos = t.pos;
    int line = t.line;
    // Variables declared here live until the enclosing control's end.
    return std::make_unique<ActionNode>(pos, line, pipeline("command", TokenKind::right_delim));
}

// The action must close immediately after the keyword. Because block bodies reset range_depth_, a
// {{break}} in a block inside a range is still rejected.
NodePtr Parser::break_control(Pos pos, int line, bool is_break) {
    std::string_view name = is_break ? "{{break}}" : "{{continue}}";
    Token token = next_non_space();
    if (token.kind != TokenKind::right_delim) unexpected(token, name);
    if (range_depth_ == 0) errorf(std::string(name) + " outside {{range}}");
    if (is_break) return std::make_unique<BreakNode>(pos, line);
    return std::make_unique<ContinueNode>(pos, line);
}

std::unique_ptr<VariableNode> Parser::new_variable(Pos pos, std::string_view text) {
    return std::make_unique<VariableNode>(pos, split_dots(text));
}

// Declarations come first: "$x := ", "$x = ", or "$i, $v := " in a range. The decls label loops
// back to read a range's second variable.
std::unique_ptr<PipeNode> Parser::pipeline(std::string_view context, TokenKind end) {
    DepthGuard guard(*this);
    const Token& first = peek_non_space();
    auto pipe = std::make_unique<PipeNode>(first.pos, first.line);
decls:
    if (peek_non_space().kind == TokenKind::variable) {
        Token v = next();
        // "$x foo" needs three tokens of look-ahead to tell from "$x := foo":
        // keep the token after the variable to push it back.
        Token after_variable = peek();
        Token following = peek_non_space();
        if (following.kind == TokenKind::assign || following.kind == TokenKind::declare) {
            pipe->is_assign = following.kind == TokenKind::assign;
            next_non_space();
            pipe->decl.push_back(new_variable(v.pos, v.text));
            // The name enters scope for "=" as well as ":=".
            vars_.emplace_back(v.text);
        } else if (following.kind == TokenKind::char_ && following.text == ",") {
            next_non_space();
            pipe->decl.push_back(new_variable(v.pos, v.text));
            vars_.emplace_back(v.text);
            if (context == "range" && pipe->decl.size() < 2) {
                switch (peek_non_space().kind) {
                    case TokenKind::variable:
                    case TokenKind::right_delim:
                    case TokenKind::right_paren:
                        goto decls;  // the second variable of a range
                    default:
                        errorf("range can only initialize variables");
                }
            }
            errorf("too many declarations in " + std::string(context));
        } else if (after_variable.kind == TokenKind::space) {
            backup3(std::move(v), std::move(after_variable));
        } else {
            backup2(std::move(v));
        }
    }
    // Each command stops at a pipe, which it consumes, or before the end token. Only tokens that
    // can start an operand may begin a command.
    for (;;) {
        Token token = next_non_space();
        if (token.kind == end) {
            check_pipeline(*pipe, context);
            return pipe;
        }
        switch (token.kind) {
            case TokenKind::bool_constant:
            case TokenKind::char_constant:
            case TokenKind::complex:
            case TokenKind::dot:
            case TokenKind::field:
            case TokenKind::identifier:
            case TokenKind::number:
            case TokenKind::nil:
            case TokenKind::raw_string:
            case TokenKind::string:
            case TokenKind::variable:
            case TokenKind::left_paren:
                backup();
                pipe->cmds.push_back(command());
                break;
            default:
                unexpected(token, context);
        }
    }
}

// An empty pipeline fails as "missing value for if" and the like. A constant heading a later stage
// fails too: "{{.A | 3}}" is an error at stage 2.
void Parser::check_pipeline(PipeNode& pipe, std::string_view context) {
    if (pipe.cmds.empty()) errorf("missing value for " + std::string(context));
    // Only the first command of a pipeline may start with a constant.
    for (std::size_t i = 1; i < pipe.cmds.size(); ++i) {
        switch (pipe.cmds[i]->args[0]->type) {
            case NodeType::bool_:
            case NodeType::dot:
            case NodeType::nil:
            case NodeType::number:
            case NodeType::string:
                errorf("non executable command in pipeline stage " + std::to_string(i + 1));
            default:
                break;
        }
    }
}

template <class N>
NodePtr Parser::parse_control(std::string_view context) {
    // Variables declared in the pipeline and in either list go out of scope when the control ends.
    // So "{{if $x := 1}}{{end}}{{$x}}" fails as an undefined variable.
    std::size_t vars_mark = vars_.size();
    auto pipe = pipeline(context, TokenKind::right_delim);
    // Only the main body counts as inside the range. Its else list does not, so a break there
    // fails unless an outer range encloses it.
    if (context == "range") ++range_depth_;
    NodePtr next_node;
    auto list = item_list(next_node);
    if (context == "range") --range_depth_;
    std::unique_ptr<ListNode> else_list;
    if (next_node->type == NodeType::else_) {
        // "{{else if x}}" and "{{else with x}}" read as "{{else}}{{if x}}...{{end}}":
        // the inner control consumes the one {{end}} that closes both.
        if (context == "if" && peek().kind == TokenKind::if_) {
            next();
            else_list = std::make_unique<ListNode>(next_node->pos);
            else_list->nodes.push_back(parse_control<IfNode>("if"));
        } else if (context == "with" && peek().kind == TokenKind::with) {
            next();
            else_list = std::make_unique<ListNode>(next_node->pos);
            else_list->nodes.push_back(parse_control<WithNode>("with"));
        } else {
            NodePtr end;
            else_list = item_list(end);
            // A second {{else}} in the same control ends up here: "expected end; found {{else}}".
            if (end->type != NodeType::end) errorf("expected end; found " + to_string(*end));
        }
    }
    vars_.resize(vars_mark);
    // The node takes its position and line from the pipeline's first token.
    auto node = std::make_unique<N>(pipe->pos, pipe->line);
    node->pipe = std::move(pipe);
    node->list = std::move(list);
    node->else_list = std::move(else_list);
    return node;
}

NodePtr Parser::end_control() {
    return std::make_unique<EndNode>(expect(TokenKind::right_delim, "end").pos);
}

// For "{{else if" and "{{else with", the keyword is left buffered for parse_control and not
// consumed.
NodePtr Parser::else_control() {
    const Token& p = peek_non_space();
    if (p.kind == TokenKind::if_ || p.kind == TokenKind::with)
        return std::make_unique<ElseNode>(p.pos, p.line);
    Token token = expect(TokenKind::right_delim, "else");
    return std::make_unique<ElseNode>(token.pos, token.line);
}

std::string Parser::parse_template_name(const Token& token, std::string_view context) {
    if (token.kind != TokenKind::string && token.kind != TokenKind::raw_string)
        unexpected(token, context);
    std::string name;
    if (!unquote(token.text, name)) errorf("invalid syntax");
    return name;
}

// "{{block "name" pipeline}}body{{end}}" both defines a tree named name and returns a TemplateNode
// that runs it with the pipeline, as define plus template would. The pipeline is required, so an
// empty one fails as "missing value for block clause".
NodePtr Parser::block_control() {
    constexpr std::string_view context = "block clause";
    Token token = next_non_space();
    std::string name = parse_template_name(token, context);
    auto pipe = pipeline(context, TokenKind::right_delim);

    auto block = new_tree(name);
    auto saved_vars = std::move(vars_);
    int saved_range_depth = range_depth_;
    // The body starts with only "$" and outside any range, and both are restored afterward.
    vars_ = {"$"};
    range_depth_ = 0;
    NodePtr end;
    block->root = item_list(end);
    if (end->type != NodeType::end)
        errorf("unexpected " + to_string(*end) + " in " + std::string(context));
    vars_ = std::move(saved_vars);
    range_depth_ = saved_range_depth;
    // Goes through add, so a block whose name is already defined with non-blank content is a
    // multiple-definition error.
    add(std::move(block));

    auto node = std::make_unique<TemplateNode>(token.pos, token.line, name);
    node->pipe = std::move(pipe);
    return node;
}

// The pipeline is optional. Without one the pipe stays null.
NodePtr Parser::template_control() {
    constexpr std::string_view context = "template clause";
    Token token = next_non_space();
    std::string name = parse_template_name(token, context);
    auto node = std::make_unique<TemplateNode>(token.pos, token.line, name);
    if (next_non_space().kind != TokenKind::right_delim) {
        backup();
        // Variables declared here live until the enclosing control's end.
        node->pipe = pipeline(context, TokenKind::right_delim);
    }
    return node;
}

// Gathers operands separated by space tokens, which is why raw next() is used. A pipe ends the
// command and is consumed; a right delimiter or right parenthesis is left for the pipeline. A null
// operand is allowed so that trailing blanks, as in "{{f .A }}", end the loop cleanly.
std::unique_ptr<CommandNode> Parser::command() {
    auto cmd = std::make_unique<CommandNode>(peek_non_space().pos);
    for (;;) {
        peek_non_space();  // skip leading blanks
        NodePtr op = operand();
        if (op) cmd->args.push_back(std::move(op));
        Token token = next();
        if (token.kind == TokenKind::space) continue;
        if (token.kind == TokenKind::right_delim || token.kind == TokenKind::right_paren)
            backup();
        else if (token.kind != TokenKind::pipe)
            unexpected(token, "operand");
        break;
    }
    if (cmd->args.empty()) errorf("empty command");
    return cmd;
}

// Field tokens that directly follow a term build a chain. Fields and variables simply grow: "$x"
// then ".A" gives {"$x","A"}. Constants and dot fail, as in "true.A". Anything else, such as
// "(f).A.B", becomes a ChainNode.
NodePtr Parser::operand() {
    NodePtr node = term();
    if (!node) return nullptr;
    if (peek().kind == TokenKind::field) {
        // The chain, and any node merged into it, takes the position of the first field token.
        // substr(1) drops each field's leading dot.
        auto chain = std::make_unique<ChainNode>(peek().pos, nullptr);
        while (peek().kind == TokenKind::field) chain->field.emplace_back(next().text.substr(1));
        // A field or variable just grows; a constant cannot have fields;
        // anything else keeps the chain for exec to resolve.
        switch (node->type) {
            case NodeType::field: {
                auto& f = static_cast<FieldNode&>(*node);
                for (auto& name : chain->field) f.ident.push_back(std::move(name));
                f.pos = chain->pos;
                return node;
            }
            case NodeType::variable: {
                auto& v = static_cast<VariableNode&>(*node);
                for (auto& name : chain->field) v.ident.push_back(std::move(name));
                v.pos = chain->pos;
                return node;
            }
            case NodeType::bool_:
            case NodeType::string:
            case NodeType::number:
            case NodeType::nil:
            case NodeType::dot:
                errorf("unexpected . after term " + quoted(to_string(*node)));
            default:
                chain->node = std::move(node);
                return chain;
        }
    }
    return node;
}

// Function names are checked when parsed, so an unknown name fails at once as "function "x" not
// defined". A token that cannot start an operand is pushed back and null is returned.
NodePtr Parser::term() {
    Token token = next_non_space();
    switch (token.kind) {
        case TokenKind::identifier:
            if (!is_function_(token.text))
                errorf("function " + quoted(token.text) + " not defined");
            return std::make_unique<IdentifierNode>(token.pos, std::string(token.text));
        case TokenKind::dot:
            return std::make_unique<DotNode>(token.pos);
        case TokenKind::nil:
            return std::make_unique<NilNode>(token.pos);
        case TokenKind::variable:
            return use_var(token.pos, token.text);
        case TokenKind::field:
            return std::make_unique<FieldNode>(token.pos, split_dots(token.text.substr(1)));
        case TokenKind::bool_constant:
            return std::make_unique<BoolNode>(token.pos, token.text == "true");
        case TokenKind::char_constant:
        case TokenKind::complex:
        case TokenKind::number:
            return new_number(token);
        case TokenKind::left_paren:
            return pipeline("parenthesized pipeline", TokenKind::right_paren);
        case TokenKind::string:
        case TokenKind::raw_string: {
            std::string s;
            if (!unquote(token.text, s)) errorf("invalid syntax");
            return std::make_unique<StringNode>(token.pos, std::string(token.text), std::move(s));
        }
        default:
            break;
    }
    backup();
    return nullptr;
}

// Only the root name is looked up, so "$x.A.B" needs "$x" in scope.
NodePtr Parser::use_var(Pos pos, std::string_view name) {
    auto v = new_variable(pos, name);
    for (const auto& known : vars_)
        if (known == v->ident[0]) return v;
    errorf("undefined variable " + quoted(v->ident[0]));
}

NodePtr Parser::new_number(const Token& token) {
    auto n = std::make_unique<NumberNode>(token.pos, std::string(token.text));
    std::string_view text = token.text;
    // A character constant gets all three integer and float views from its code point. For 'é' the
    // decoded bytes are C3 A9 (len 2): 0xC3 & 0x1F gives 3, then (3<<6)|(0xA9&0x3F) gives 0xE9.
    if (token.kind == TokenKind::char_constant) {
        std::string decoded;
        std::size_t i = 1;
        if (text.size() < 2 || !unquote_char(text, i, '\'', decoded)) errorf("invalid syntax");
        // Exactly one character must come before the closing quote, so "'ab'" is malformed.
        if (text.substr(i) != "'") errorf("malformed character constant: " + std::string(text));
        // The character's code point: decode what unquote_char produced.
        char32_t r = 0;
        auto b = static_cast<unsigned char>(decoded[0]);
        // \x and octal escapes yield one raw byte that may be 0x80 or above. That byte is the
        // value itself, not a UTF-8 lead, so '\xff' is 255.
        bool byte_escape = text.size() > 2 && text[1] == '\\' &&
                           (text[2] == 'x' || (text[2] >= '0' && text[2] <= '7'));
        if (b < 0x80 || byte_escape || decoded.size() == 1) {
            r = b;
        } else {
            std::size_t len = decoded.size();
            r = b & (0x7F >> len);
            for (std::size_t k = 1; k < len; ++k)
                r = (r << 6) | (static_cast<unsigned char>(decoded[k]) & 0x3F);
        }
        n->int64 = r;
        n->uint64 = r;
        n->float64 = r;
        n->is_int = n->is_uint = n->is_float = true;
        set_constant(*n);
        return n;
    }
    if (token.kind == TokenKind::complex) {
        if (!parse_complex(text, n->complex128)) errorf("expected integer");
        n->is_complex = true;
        simplify_complex(*n);
        set_constant(*n);
        return n;
    }
    // Imaginary constants can only be complex unless they are zero.
    if (!text.empty() && text.back() == 'i') {
        double f = 0;
        if (parse_float(text.substr(0, text.size() - 1), f)) {
            n->is_complex = true;
            n->complex128 = {0, f};
            simplify_complex(*n);
            set_constant(*n);
            return n;
        }
    }
    // Both parses are tried: "-5" is only int, "18446744073709551615" only uint, and "0" both.
    std::uint64_t u = 0;
    if (parse_uint(text, u)) {
        n->is_uint = true;
        n->uint64 = u;
    }
    std::int64_t i = 0;
    if (parse_int(text, i)) {
        n->is_int = true;
        n->int64 = i;
        // Zero also gets the uint view, which covers "-0" since parse_uint rejects a sign.
        if (i == 0) {
            n->is_uint = true;
            n->uint64 = 0;
        }
    }
    if (n->is_int) {
        n->is_float = true;
        n->float64 = static_cast<double>(n->int64);
    } else if (n->is_uint) {
        n->is_float = true;
        n->float64 = static_cast<double>(n->uint64);
    } else {
        double f = 0;
        // "1e3" parses only as a float and still gets int 1000 through from_float. A plain digit
        // string that parses only as a float, such as "99999999999999999999", is too large for
        // either integer type.
        if (parse_float(text, f)) {
            // Looks like an integer but parsed only as a float: too large.
            if (!contains_any(text, ".eEpP")) errorf("integer overflow: " + quoted(text));
            n->is_float = true;
            n->float64 = f;
            from_float(*n);
        }
    }
    if (!n->is_int && !n->is_uint && !n->is_float) errorf("illegal number syntax: " + quoted(text));
    set_constant(*n);
    return n;
}

}  // namespace

// The text must start and end with the same quote. Backquoted text must not contain a backquote,
// and it is copied with carriage returns dropped. Double-quoted text must have no raw newline and
// goes through escape decoding. Any other quote fails, and out is cleared first in every case.
bool unquote(std::string_view q, std::string& out) {
    out.clear();
    if (q.size() < 2) return false;
    char quote = q.front();
    if (quote != q.back()) return false;
    std::string_view body = q.substr(1, q.size() - 2);
    if (quote == '`') {
        if (body.find('`') != std::string_view::npos) return false;
        // Carriage returns inside raw strings are dropped, as in the
        // language's raw string literals.
        for (char c : body)
            if (c != '\r') out.push_back(c);
        return true;
    }
    if (quote != '"') return false;
    for (std::size_t i = 0; i < body.size();) {
        if (body[i] == '\n') return false;
        if (!unquote_char(body, i, '"', out)) return false;
    }
    return true;
}

// The Parser keeps is_function only by reference, which is enough because the Parser lives only
// for this call.
TreeSet parse(std::string_view name, std::string_view text, std::string_view left,
              std::string_view right, const std::function<bool(std::string_view)>& is_function) {
    Parser parser(name, text, left, right, is_function);
    return parser.run();
}

}  // namespace rookery::tmpl
