#pragma once
#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rookery/template/token.hpp"
#include "rookery/value/value.hpp"

namespace rookery::tmpl {

struct Func;
struct Tree;

// The parse tree: plain data, owned top-down by unique_ptr. Every node keeps
// the byte offset where it starts in its tree's source text (Tree::text), from
// which error texts compute line and column. Nodes know nothing about HTML;
// the escaping pass rewrites trees by editing these fields (typically
// appending a CommandNode with an IdentifierNode to a PipeNode's cmds, and
// renaming TemplateNodes to derived templates) before the set first executes.

enum class NodeType : unsigned char {
    text,        // TextNode
    action,      // ActionNode: {{pipeline}}
    bool_,       // BoolNode
    chain,       // ChainNode: (pipeline).Field
    command,     // CommandNode
    dot,         // DotNode: .
    field,       // FieldNode: .A.B
    identifier,  // IdentifierNode: a function name
    if_,         // IfNode
    list,        // ListNode
    nil,         // NilNode
    number,      // NumberNode
    pipe,        // PipeNode
    range,       // RangeNode
    string,      // StringNode
    template_,   // TemplateNode: {{template "name" pipeline}}
    variable,    // VariableNode: $x.A
    with,        // WithNode
    break_,      // BreakNode
    continue_,   // ContinueNode
    else_,       // ElseNode: only while parsing, never in a finished tree
    end,         // EndNode: only while parsing, never in a finished tree
};

struct Node {
    Node(NodeType t, Pos p) : type(t), pos(p) {}
    virtual ~Node() = default;
    NodeType type;
    Pos pos;
};
using NodePtr = std::unique_ptr<Node>;

struct ListNode : Node {
    explicit ListNode(Pos p) : Node(NodeType::list, p) {}
    std::vector<NodePtr> nodes;
};

struct TextNode : Node {
    TextNode(Pos p, std::string t) : Node(NodeType::text, p), text(std::move(t)) {}
    std::string text;
};

struct VariableNode : Node {
    VariableNode(Pos p, std::vector<std::string> i)
        : Node(NodeType::variable, p), ident(std::move(i)) {}
    std::vector<std::string> ident;  // "$x", then field names
};

struct CommandNode : Node {
    explicit CommandNode(Pos p) : Node(NodeType::command, p) {}
    std::vector<NodePtr> args;  // args[0] is the function, field, ... or operand
};

struct PipeNode : Node {
    PipeNode(Pos p, int l) : Node(NodeType::pipe, p), line(l) {}
    int line;
    bool is_assign = false;                           // "$x = ..." rather than ":="
    std::vector<std::unique_ptr<VariableNode>> decl;  // declared or assigned variables
    std::vector<std::unique_ptr<CommandNode>> cmds;   // commands, in order
};

struct ActionNode : Node {
    ActionNode(Pos p, int l, std::unique_ptr<PipeNode> pp)
        : Node(NodeType::action, p), line(l), pipe(std::move(pp)) {}
    int line;
    std::unique_ptr<PipeNode> pipe;
};

struct BoolNode : Node {
    BoolNode(Pos p, bool v) : Node(NodeType::bool_, p), value(v) {}
    bool value;
};

struct DotNode : Node {
    explicit DotNode(Pos p) : Node(NodeType::dot, p) {}
};

struct NilNode : Node {
    explicit NilNode(Pos p) : Node(NodeType::nil, p) {}
};

struct FieldNode : Node {
    FieldNode(Pos p, std::vector<std::string> i) : Node(NodeType::field, p), ident(std::move(i)) {}
    std::vector<std::string> ident;  // field names without the dots
};

struct ChainNode : Node {
    ChainNode(Pos p, NodePtr n) : Node(NodeType::chain, p), node(std::move(n)) {}
    NodePtr node;
    std::vector<std::string> field;  // field names without the dots
};

// How exec treats a function name; set when the set is prepared.
enum class CallKind : unsigned char { unresolved, function, and_, or_, call_ };

struct IdentifierNode : Node {
    IdentifierNode(Pos p, std::string i) : Node(NodeType::identifier, p), ident(std::move(i)) {}
    std::string ident;
    // Filled in by Set when it prepares itself (after the escaping pass):
    // the function table entry the name resolves to. Passes leave them alone.
    const Func* func = nullptr;
    CallKind call = CallKind::unresolved;
};

struct NumberNode : Node {
    NumberNode(Pos p, std::string t) : Node(NodeType::number, p), text(std::move(t)) {}
    bool is_int = false;
    bool is_uint = false;
    bool is_float = false;
    bool is_complex = false;
    std::int64_t int64 = 0;
    std::uint64_t uint64 = 0;
    double float64 = 0;
    std::complex<double> complex128;
    std::string text;        // as written
    value::Value constant;   // the value as an operand: int, float64 or complex128
    bool overflows = false;  // fits no int: using it is the error "... overflows int"
};

struct StringNode : Node {
    StringNode(Pos p, std::string q, std::string t)
        : Node(NodeType::string, p), quoted(std::move(q)), text(std::move(t)), constant(text) {}
    std::string quoted;     // as written, quotes included
    std::string text;       // the value
    value::Value constant;  // text as a Value, built once
};

// if, range and with share this shape.
struct BranchNode : Node {
    BranchNode(NodeType t, Pos p, int l) : Node(t, p), line(l) {}
    int line;
    std::unique_ptr<PipeNode> pipe;
    std::unique_ptr<ListNode> list;
    std::unique_ptr<ListNode> else_list;  // may be null
};

struct IfNode : BranchNode {
    IfNode(Pos p, int l) : BranchNode(NodeType::if_, p, l) {}
};
struct RangeNode : BranchNode {
    RangeNode(Pos p, int l) : BranchNode(NodeType::range, p, l) {}
};
struct WithNode : BranchNode {
    WithNode(Pos p, int l) : BranchNode(NodeType::with, p, l) {}
};

struct TemplateNode : Node {
    TemplateNode(Pos p, int l, std::string n)
        : Node(NodeType::template_, p), line(l), name(std::move(n)) {}
    int line;
    std::string name;
    std::unique_ptr<PipeNode> pipe;  // may be null: dot is then nil
};

struct BreakNode : Node {
    BreakNode(Pos p, int l) : Node(NodeType::break_, p), line(l) {}
    int line;
};
struct ContinueNode : Node {
    ContinueNode(Pos p, int l) : Node(NodeType::continue_, p), line(l) {}
    int line;
};
struct ElseNode : Node {
    ElseNode(Pos p, int l) : Node(NodeType::else_, p), line(l) {}
    int line;
};
struct EndNode : Node {
    explicit EndNode(Pos p) : Node(NodeType::end, p) {}
};

// One named template: its root list and the source it came from.
struct Tree {
    std::string name;        // the template's name ("index.tpl", or a define's name)
    std::string parse_name;  // the name of the top-level template parsed (error texts)
    std::shared_ptr<const std::string> text;  // the whole source, shared by its defines
    std::unique_ptr<ListNode> root;
};

// The node in template syntax, as the engine prints it: "{{if .A}}x{{end}}",
// "{{template \"x\" .}}", `"quoted"`, "(.A).B", ...
std::string to_string(const Node& node);

// Reports whether the list holds only blank text (so that defining it again
// is allowed).
bool is_empty_tree(const ListNode* list);

// A deep copy of a node, of a list, of a tree (resolved functions copied too).
NodePtr copy_node(const Node& node);
std::unique_ptr<ListNode> copy_list(const ListNode& list);
std::unique_ptr<Tree> copy_tree(const Tree& tree);

// "NAME:LINE:COL" of a node inside tree (column as a 0-based byte offset in the
// line), as error texts show it.
std::string location(const Tree& tree, const Node& node);

}  // namespace rookery::tmpl
