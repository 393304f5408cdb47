/*
 * Holds a set of parsed template trees keyed by name, together with a table of user functions, and
 * executes one tree by name. Parsing merges every tree the parser returns into trees_, but an
 * empty definition never overwrites one that has content. The first execute runs prepare exactly
 * once. Prepare calls the optional hook, then walks each tree and binds every identifier to a user
 * function or a builtin. After that, parse and set_prepare throw, and any failure during prepare
 * is kept and rethrown by every later execute.
 */
#include "rookery/template/set.hpp"

#include "rookery/fmt/printf.hpp"
#include "rookery/template/exec.hpp"
#include "rookery/template/parser.hpp"

namespace rookery::tmpl {

namespace {

// Forward declaration, needed because resolve and resolve_pipe call each other.
void resolve(Node& node, const std::function<const Func*(std::string_view, bool&)>& find);

// A null pipe is skipped, so callers can pass a branch's or template node's pipe without checking
// it.
void resolve_pipe(PipeNode* pipe, const std::function<const Func*(std::string_view, bool&)>& find) {
    if (!pipe) return;
    for (auto& cmd : pipe->cmds) resolve(*cmd, find);
}

// Points every IdentifierNode at its table entry, so that exec never looks a
// name up while it runs.
void resolve(Node& node, const std::function<const Func*(std::string_view, bool&)>& find) {
    switch (node.type) {
        case NodeType::action:
            resolve_pipe(static_cast<ActionNode&>(node).pipe.get(), find);
            return;
        case NodeType::chain:
            resolve(*static_cast<ChainNode&>(node).node, find);
            return;
        case NodeType::command:
            for (auto& a : static_cast<CommandNode&>(node).args) resolve(*a, find);
            return;
        case NodeType::identifier: {
            auto& id = static_cast<IdentifierNode&>(node);
            bool builtin = false;
            // find first tries user functions and then builtins, so a user function named "and"
            // shadows the builtin and stays a plain function call. An unknown name leaves func
            // null.
            id.func = find(id.ident, builtin);
            id.call = CallKind::function;
            if (builtin && id.ident == "and")
                id.call = CallKind::and_;
            else if (builtin && id.ident == "or")
                id.call = CallKind::or_;
            else if (builtin && id.ident == "call")
                id.call = CallKind::call_;
            return;
        }
        case NodeType::if_:
        case NodeType::range:
        case NodeType::with: {
            auto& b = static_cast<BranchNode&>(node);
            resolve_pipe(b.pipe.get(), find);
            resolve(*b.list, find);
            if (b.else_list) resolve(*b.else_list, find);
            return;
        }
        case NodeType::list:
            for (auto& n : static_cast<ListNode&>(node).nodes) resolve(*n, find);
            return;
        case NodeType::pipe:
            resolve_pipe(&static_cast<PipeNode&>(node), find);
            return;
        case NodeType::template_:
            resolve_pipe(static_cast<TemplateNode&>(node).pipe.get(), find);
            return;
        // Node kinds not listed here are left untouched.
        default:
            return;
    }
}

}  // namespace

Set::Set(FuncMap funcs, Delims delims) : funcs_(std::move(funcs)), delims_(std::move(delims)) {}

const Func* Set::find_func(std::string_view name) const {
    // Uses the same order as prepare's finder (user table, then builtins), so the parse-time check
    // and the later binding agree.
    if (auto it = funcs_.find(name); it != funcs_.end()) return &it->second;
    const FuncMap& b = builtins();
    if (auto it = b.find(name); it != b.end()) return &it->second;
    return nullptr;
}

void Set::parse(std::string_view name, std::string_view text) {
    // prepare binds only the trees present when it runs, so a tree parsed afterwards would keep
    // unbound identifiers.
    if (executed_) throw Error("template: cannot Parse after Execute");
    std::function<bool(std::string_view)> is_function = [this](std::string_view n) {
        return find_func(n) != nullptr;
    };
    TreeSet parsed = tmpl::parse(name, text, delims_.left, delims_.right, is_function);
    // The first name ever parsed becomes the set's name, which is used in the "no template" error.
    if (name_.empty()) name_ = std::string(name);
    for (auto& [tree_name, tree] : parsed) {
        auto it = trees_.find(tree_name);
        // An empty definition never replaces a template that has content.
        if (it != trees_.end() && is_empty_tree(tree->root.get()) && it->second->root) continue;
        trees_[tree_name] = std::move(tree);
    }
}

bool Set::contains(std::string_view name) const { return trees_.find(name) != trees_.end(); }

const Tree* Set::lookup(std::string_view name) const {
    auto it = trees_.find(name);
    return it == trees_.end() ? nullptr : it->second.get();
}

std::vector<std::string> Set::names() const {
    std::vector<std::string> out;
    for (const auto& [n, t] : trees_) out.push_back(n);
    return out;
}

Tree* Set::find_tree(std::string_view name) {
    auto it = trees_.find(name);
    return it == trees_.end() ? nullptr : it->second.get();
}

// Replaces any tree of the same name, and unlike parse it does not check executed_.
void Set::add_tree(std::unique_ptr<Tree> tree) {
    std::string name = tree->name;
    trees_[name] = std::move(tree);
}

void Set::add_func(std::string name, Func func) { funcs_[std::move(name)] = std::move(func); }

void Set::set_prepare(Prepare hook) {
    if (executed_) throw Error("template: cannot change a set after Execute");
    prepare_hook_ = std::move(hook);
}

void Set::prepare() {
    // Set before the hook runs, so a hook that calls parse or set_prepare throws. That exception
    // is caught below and stored.
    executed_ = true;
    try {
        if (prepare_hook_) prepare_hook_(*this);
        auto find = [this](std::string_view n, bool& builtin) -> const Func* {
            if (auto it = funcs_.find(n); it != funcs_.end()) {
                builtin = false;
                return &it->second;
            }
            const FuncMap& b = builtins();
            if (auto it = b.find(n); it != b.end()) {
                builtin = true;
                return &it->second;
            }
            builtin = false;
            return nullptr;
        };
        std::function<const Func*(std::string_view, bool&)> finder = find;
        for (auto& [n, tree] : trees_)
            if (tree->root) resolve(*tree->root, finder);
    } catch (...) {
        // The exception is stored rather than thrown because call_once will not run prepare again.
        // Every later execute rethrows it instead of running trees with unbound identifiers.
        failure_ = std::current_exception();
    }
}

void Set::execute(std::string_view name, const value::Value& data, std::string& out) const {
    // call_once runs prepare once, even across concurrent executes. The const_cast is needed
    // because prepare mutates the trees.
    std::call_once(prepared_, [this] { const_cast<Set*>(this)->prepare(); });
    if (failure_) std::rethrow_exception(failure_);
    const Tree* tree = lookup(name);
    if (!tree)
        throw ExecError("template: no template " + fmt::quote(name) + " associated with template " +
                        fmt::quote(name_));
    // Template actions inside the tree resolve their targets against this same set while it runs.
    TemplateLookup find = [this](std::string_view n) { return lookup(n); };
    execute_tree(*tree, find, data, out);
}

}  // namespace rookery::tmpl
