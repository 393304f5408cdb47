/*
 * Prints parse-tree nodes back to template syntax, deep-copies nodes, lists and trees, tests
 * whether a list holds only blank text, and turns a node's byte offset into a "NAME:LINE:COL"
 * location. write and copy_node each switch on Node::type and static_cast to the matching concrete
 * struct, so every node's type tag must agree with the class it was built as. Both recurse through
 * owned children, with write_pipe, copy_pipe, copy_branch and copy_list as helpers for the shapes
 * several node kinds share. Nodes keep only byte offsets, so location rescans the tree's shared
 * source text to count lines.
 */
#include "rookery/template/node.hpp"

#include "rookery/fmt/printf.hpp"

namespace rookery::tmpl {

namespace {

// Declared ahead so that write_pipe and write can call each other while recursing through
// pipelines.
void write(std::string& out, const Node& node);

// Declared variables come first, joined by ", " and followed by " = " or " := ", then the commands
// joined by " | ". For example, decl {$i, $v} with one command ".L" prints "$i, $v := .L".
void write_pipe(std::string& out, const PipeNode& p) {
    if (!p.decl.empty()) {
        for (std::size_t i = 0; i < p.decl.size(); ++i) {
            if (i > 0) out += ", ";
            write(out, *p.decl[i]);
        }
        out += p.is_assign ? " = " : " := ";
    }
    for (std::size_t i = 0; i < p.cmds.size(); ++i) {
        if (i > 0) out += " | ";
        write(out, *p.cmds[i]);
    }
}

// Fields pass leading_dot true, so {"A","B"} becomes ".A.B". Variables pass false because their
// first part already holds "$x", so {"$x","A"} becomes "$x.A".
void write_joined(std::string& out, const std::vector<std::string>& parts, bool leading_dot) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (leading_dot || i > 0) out.push_back('.');
        out += parts[i];
    }
}

// Always prints the default "{{" and "}}" delimiters and no trim markers, whatever delimiters the
// source used.
void write(std::string& out, const Node& node) {
    switch (node.type) {
        case NodeType::text:
            out += static_cast<const TextNode&>(node).text;
            return;
        case NodeType::action:
            out += "{{";
            write_pipe(out, *static_cast<const ActionNode&>(node).pipe);
            out += "}}";
            return;
        case NodeType::bool_:
            out += static_cast<const BoolNode&>(node).value ? "true" : "false";
            return;
        case NodeType::chain: {
            const auto& c = static_cast<const ChainNode&>(node);
            // A pipeline at the head of a chain is wrapped in parentheses, so the chain prints as
            // "(.A).B" and not ".A.B", which would read back as a different node.
            if (c.node->type == NodeType::pipe) {
                out.push_back('(');
                write(out, *c.node);
                out.push_back(')');
            } else {
                write(out, *c.node);
            }
            for (const auto& f : c.field) {
                out.push_back('.');
                out += f;
            }
            return;
        }
        case NodeType::command: {
            const auto& c = static_cast<const CommandNode&>(node);
            for (std::size_t i = 0; i < c.args.size(); ++i) {
                if (i > 0) out.push_back(' ');
                // A parenthesized pipeline used as an argument keeps its parentheses, as in "f (g
                // .X)". Without them it would merge into the outer command.
                if (c.args[i]->type == NodeType::pipe) {
                    out.push_back('(');
                    write(out, *c.args[i]);
                    out.push_back(')');
                } else {
                    write(out, *c.args[i]);
                }
            }
            return;
        }
        case NodeType::dot:
            out.push_back('.');
            return;
        case NodeType::field:
            write_joined(out, static_cast<const FieldNode&>(node).ident, true);
            return;
        case NodeType::identifier:
            out += static_cast<const IdentifierNode&>(node).ident;
            return;
        case NodeType::if_:
        case NodeType::range:
        case NodeType::with: {
            const auto& b = static_cast<const BranchNode&>(node);
            out += node.type == NodeType::if_     ? "{{if "
                   : node.type == NodeType::range ? "{{range "
                                                  : "{{with ";
            write_pipe(out, *b.pipe);
            out += "}}";
            write(out, *b.list);
            // The parser stores "{{else if x}}" as an else list that holds one nested IfNode. Such
            // a chain therefore prints as "{{else}}{{if x}}...{{end}}{{end}}".
            if (b.else_list) {
                out += "{{else}}";
                write(out, *b.else_list);
            }
            out += "{{end}}";
            return;
        }
        case NodeType::list:
            for (const auto& n : static_cast<const ListNode&>(node).nodes) write(out, *n);
            return;
        case NodeType::nil:
            out += "nil";
            return;
        case NodeType::number:
            out += static_cast<const NumberNode&>(node).text;
            return;
        case NodeType::pipe:
            write_pipe(out, static_cast<const PipeNode&>(node));
            return;
        case NodeType::string:
            // Uses the text as written, quotes and escapes included, so raw backquoted strings
            // come back unchanged.
            out += static_cast<const StringNode&>(node).quoted;
            return;
        case NodeType::template_: {
            const auto& t = static_cast<const TemplateNode&>(node);
            out += "{{template ";
            // The name is quoted again from its decoded value, so a name written in backquotes
            // prints in double quotes.
            out += fmt::quote(t.name);
            if (t.pipe) {
                out.push_back(' ');
                write_pipe(out, *t.pipe);
            }
            out += "}}";
            return;
        }
        case NodeType::variable:
            write_joined(out, static_cast<const VariableNode&>(node).ident, false);
            return;
        case NodeType::break_:
            out += "{{break}}";
            return;
        case NodeType::continue_:
            out += "{{continue}}";
            return;
        // ElseNode and EndNode never occur in finished trees. They still print, because the parser
        // builds error texts such as "unexpected {{end}}" from them.
        case NodeType::else_:
            out += "{{else}}";
            return;
        case NodeType::end:
            out += "{{end}}";
            return;
    }
}

// copy_node returns a node of the same concrete type as its argument, so the downcast holds only
// when n really is a T.
template <class T>
std::unique_ptr<T> copy_as(const Node& n) {
    return std::unique_ptr<T>(static_cast<T*>(copy_node(n).release()));
}

// A null pipe stays null. A TemplateNode without arguments, for example, keeps its null pipe.
std::unique_ptr<PipeNode> copy_pipe(const PipeNode* p) {
    return p ? copy_as<PipeNode>(*p) : nullptr;
}

// B picks the concrete class, IfNode, RangeNode or WithNode. The main list must exist because it
// is dereferenced; the else list is copied only when present.
template <class B>
NodePtr copy_branch(const BranchNode& b) {
    auto n = std::make_unique<B>(b.pos, b.line);
    n->pipe = copy_pipe(b.pipe.get());
    n->list = copy_list(*b.list);
    if (b.else_list) n->else_list = copy_list(*b.else_list);
    return n;
}

}  // namespace

std::string to_string(const Node& node) {
    std::string out;
    write(out, node);
    return out;
}

// A null list counts as empty. The list is empty only when every node is text made of ASCII
// blanks, so "  \n" is empty, while any action or other character makes it non-empty.
bool is_empty_tree(const ListNode* list) {
    if (!list) return true;
    for (const auto& n : list->nodes) {
        if (n->type != NodeType::text) return false;
        for (char c : static_cast<const TextNode&>(*n).text)
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f')
                return false;
    }
    return true;
}

// Leaf nodes are copied with their copy constructors, which copy every field. Nodes that own
// children through unique_ptr cannot be copied that way and are rebuilt by recursing.
NodePtr copy_node(const Node& node) {
    switch (node.type) {
        case NodeType::text:
            return std::make_unique<TextNode>(static_cast<const TextNode&>(node));
        case NodeType::action: {
            const auto& a = static_cast<const ActionNode&>(node);
            return std::make_unique<ActionNode>(a.pos, a.line, copy_pipe(a.pipe.get()));
        }
        case NodeType::bool_:
            return std::make_unique<BoolNode>(static_cast<const BoolNode&>(node));
        case NodeType::chain: {
            const auto& c = static_cast<const ChainNode&>(node);
            auto n = std::make_unique<ChainNode>(c.pos, copy_node(*c.node));
            n->field = c.field;
            return n;
        }
        case NodeType::command: {
            const auto& c = static_cast<const CommandNode&>(node);
            auto n = std::make_unique<CommandNode>(c.pos);
            for (const auto& a : c.args) n->args.push_back(copy_node(*a));
            return n;
        }
        case NodeType::dot:
            return std::make_unique<DotNode>(node.pos);
        case NodeType::field:
            return std::make_unique<FieldNode>(static_cast<const FieldNode&>(node));
        case NodeType::identifier:
            // The copy constructor also carries over func and call, so a copy of a resolved
            // identifier stays resolved.
            return std::make_unique<IdentifierNode>(static_cast<const IdentifierNode&>(node));
        case NodeType::if_:
            return copy_branch<IfNode>(static_cast<const BranchNode&>(node));
        case NodeType::range:
            return copy_branch<RangeNode>(static_cast<const BranchNode&>(node));
        case NodeType::with:
            return copy_branch<WithNode>(static_cast<const BranchNode&>(node));
        case NodeType::list:
            return copy_list(static_cast<const ListNode&>(node));
        case NodeType::nil:
            return std::make_unique<NilNode>(node.pos);
        case NodeType::number:
            return std::make_unique<NumberNode>(static_cast<const NumberNode&>(node));
        case NodeType::pipe: {
            const auto& p = static_cast<const PipeNode&>(node);
            auto n = std::make_unique<PipeNode>(p.pos, p.line);
            n->is_assign = p.is_assign;
            // decl holds VariableNode pointers directly, and VariableNode owns no children, so
            // each one is copy-constructed in place.
            for (const auto& d : p.decl) n->decl.push_back(std::make_unique<VariableNode>(*d));
            for (const auto& c : p.cmds) n->cmds.push_back(copy_as<CommandNode>(*c));
            return n;
        }
        case NodeType::string:
            return std::make_unique<StringNode>(static_cast<const StringNode&>(node));
        case NodeType::template_: {
            const auto& t = static_cast<const TemplateNode&>(node);
            auto n = std::make_unique<TemplateNode>(t.pos, t.line, t.name);
            n->pipe = copy_pipe(t.pipe.get());
            return n;
        }
        case NodeType::variable:
            return std::make_unique<VariableNode>(static_cast<const VariableNode&>(node));
        case NodeType::break_:
            return std::make_unique<BreakNode>(static_cast<const BreakNode&>(node));
        case NodeType::continue_:
            return std::make_unique<ContinueNode>(static_cast<const ContinueNode&>(node));
        case NodeType::else_:
            return std::make_unique<ElseNode>(static_cast<const ElseNode&>(node));
        case NodeType::end:
            return std::make_unique<EndNode>(node.pos);
    }
    // Reached only when the type tag holds a value outside the enumeration.
    return nullptr;
}

std::unique_ptr<ListNode> copy_list(const ListNode& list) {
    auto n = std::make_unique<ListNode>(list.pos);
    for (const auto& c : list.nodes) n->nodes.push_back(copy_node(*c));
    return n;
}

std::unique_ptr<Tree> copy_tree(const Tree& tree) {
    auto t = std::make_unique<Tree>();
    t->name = tree.name;
    t->parse_name = tree.parse_name;
    // The source text is shared, not duplicated, so the copy and the original point at the same
    // string.
    t->text = tree.text;
    if (tree.root) t->root = copy_list(*tree.root);
    return t;
}

// The offset is clamped to the text length, and a tree without text acts as empty, giving
// "NAME:1:0". The column counts bytes after the last newline. For the text "ab\ncd" and offset 4,
// the part before is "ab\nc", its newline sits at 2, the column is 4-3=1 and the line is 2, giving
// "NAME:2:1".
std::string location(const Tree& tree, const Node& node) {
    std::string_view text = tree.text ? std::string_view(*tree.text) : std::string_view();
    std::size_t pos = std::min(node.pos, text.size());
    std::string_view before = text.substr(0, pos);
    auto nl = before.rfind('\n');
    std::size_t col = nl == std::string_view::npos ? pos : pos - (nl + 1);
    std::size_t line = 1;
    for (char c : before) line += c == '\n';
    return tree.parse_name + ":" + std::to_string(line) + ":" + std::to_string(col);
}

}  // namespace rookery::tmpl
