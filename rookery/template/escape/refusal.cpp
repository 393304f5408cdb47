/*
 * Refuses a template by replacing its body with a single action that calls a newly registered
 * function, and that function throws EscapeError carrying err. When escaped_for_text is set, the
 * existing escaped tree is first copied under the kept name and template calls are redirected to
 * it. The copy must happen before the root is replaced. rename_calls descends only through lists
 * and the branches of if, range and with, and renames a template node only when its name equals
 * from exactly.
 */
#include "rookery/template/escape/refusal.hpp"

#include <memory>
#include <span>

#include "rookery/template/escape/error.hpp"

namespace rookery::tmpl::escape {
namespace {

void rename_calls(Node& n, std::string_view from, const std::string& to) {
    switch (n.type) {
        case NodeType::list:
            for (auto& m : static_cast<ListNode&>(n).nodes) rename_calls(*m, from, to);
            break;
        case NodeType::if_:
        case NodeType::range:
        case NodeType::with: {
            auto& b = static_cast<BranchNode&>(n);
            if (b.list) rename_calls(*b.list, from, to);
            if (b.else_list) rename_calls(*b.else_list, from, to);
            break;
        }
        case NodeType::template_: {
            auto& t = static_cast<TemplateNode&>(n);
            if (t.name == from) t.name = to;
            break;
        }
        default:
            break;
    }
}

}  // namespace

void refuse(Set& set, const std::string& name, const Error& err, bool escaped_for_text) {
    // The function name embeds the template name, so each refused template registers its own
    // thrower.
    const std::string refusal = "_html_template_refuse$" + name;
    if (escaped_for_text) {
        const std::string kept = name + "$htmltemplate_stateText";
        // find_tree(name) is dereferenced unchecked, so the tree must exist here; the copy is
        // taken while the root still holds the escaped body.
        auto escaped = copy_tree(*set.find_tree(name));
        escaped->name = kept;
        set.add_tree(std::move(escaped));
        // The loop also visits the fresh copy, so recursive calls inside it are redirected to the
        // kept name as well.
        for (auto& [n, tree] : set.trees())
            if (tree->root) rename_calls(*tree->root, name, kept);
    }
    // err is captured by value, so the registered function keeps its own Error after this call
    // returns.
    auto throw_err = [err](std::span<const value::Value>) -> value::Value {
        throw EscapeError(err);
    };
    set.add_func(refusal, Func{throw_err, 0, true});
    Tree* tree = set.find_tree(name);
    auto pipe = std::make_unique<PipeNode>(0, 1);
    auto cmd = std::make_unique<CommandNode>(0);
    cmd->args.push_back(std::make_unique<IdentifierNode>(0, refusal));
    pipe->cmds.push_back(std::move(cmd));
    auto root = std::make_unique<ListNode>(0);
    root->nodes.push_back(std::make_unique<ActionNode>(0, 1, std::move(pipe)));
    tree->root = std::move(root);
}

}  // namespace rookery::tmpl::escape
