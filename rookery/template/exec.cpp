/*
 * Runs a parsed template tree against a data value and appends the printed text to a caller's
 * string. execute_tree claims a variable stack and starts a State, which binds "$" and walks the
 * tree node by node; actions evaluate pipelines of commands (fields, variables, chains, constants,
 * function calls) and print the result. Every State in one execution shares the output string and
 * one vector of variables, and each control structure truncates that vector back to a saved mark
 * when it ends. A template call starts a nested State whose base hides the caller's variables.
 * Errors are thrown as ExecError, prefixed with the tree name and, when known, the location and
 * text of the node being run.
 */
#include "rookery/template/exec.hpp"

#include <array>
#include <span>
#include <vector>

#include "rookery/template/funcs.hpp"

namespace rookery::tmpl {

using value::Kind;
using value::Value;

namespace {

// A value as exec holds it. `boxed` marks a value taken out of a list or map
// (whose elements are of the "any" type): field errors then name the type
// "interface {}", and a boxed nil is a present nil rather than a missing
// value, as the engine tells them apart.
struct Eval {
    Value value;
    // False for data passed in, constants, variables bound from unboxed values and every command
    // result; only list elements, map entries, map field lookups and a literal nil argument are
    // boxed.
    bool boxed = false;
};

// name views either the literal "$" or an identifier string of a tree; execute_tree clears the
// vector before returning, so no Var outlives the execution.
struct Var {
    std::string_view name;
    Eval eval;
};

// break_ and continue_ travel up through walk_list and if/with unchanged until walk_range consumes
// them: continue_ ends the current body early and the loop goes on, break_ ends the loop.
enum class Flow { normal, break_, continue_ };

// The value piped into a command from the previous one, if any.
using Final = const Eval*;

// Used in "can't evaluate field" errors.
std::string_view type_of(const Eval& e) { return e.boxed ? "interface {}" : e.value.type_name(); }

// Arguments of one call: inline for the common small counts, so that calls
// do not allocate.
class Args {
  public:
    // Counts up to six use the inline array; a larger count sizes heap_ instead, and operator[]
    // and span then read only heap_, leaving the inline slots unused.
    explicit Args(std::size_t n) {
        if (n > inline_.size()) heap_.resize(n);
        size_ = n;
    }
    Value& operator[](std::size_t i) { return heap_.empty() ? inline_[i] : heap_[i]; }
    std::span<const Value> span() const {
        return heap_.empty() ? std::span<const Value>(inline_.data(), size_)
                             : std::span<const Value>(heap_.data(), size_);
    }

  private:
    std::array<Value, 6> inline_;
    std::vector<Value> heap_;
    std::size_t size_ = 0;
};

// Type names shown in argument errors; any parameter shows as "interface {}".
std::string_view param_name(Param p) {
    switch (p) {
        case Param::string:
            return "string";
        case Param::integer:
            return "int";
        case Param::boolean:
            return "bool";
        case Param::float64:
            return "float64";
        case Param::time:
            return "time.Time";
        case Param::any:
            break;
    }
    return "interface {}";
}

// Exact kind match only, with no conversion: an int64 does not fit a float64 parameter and a
// uint64 does not fit an integer one.
bool fits(Param p, const Value& v) {
    switch (p) {
        case Param::string:
            return v.kind() == Kind::string;
        case Param::integer:
            return v.kind() == Kind::int64;
        case Param::boolean:
            return v.kind() == Kind::boolean;
        case Param::float64:
            return v.kind() == Kind::float64;
        case Param::time:
            return v.kind() == Kind::time;
        case Param::any:
            return true;
    }
    return true;
}

// Positions past the declared parameters take the last one only for a variadic function that
// declares more parameters than fixed_args. Example: params {string, integer}, fixed_args 1,
// variadic: argument 5 is integer. With params.size() equal to fixed_args, the extra arguments are
// unchecked (any).
Param param_of(const Func& fn, std::size_t i) {
    if (i < fn.params.size()) return fn.params[i];
    if (fn.variadic && fn.params.size() > fn.fixed_args) return fn.params.back();
    return Param::any;
}

// One per executed tree. base_ is the variable count when the State is built, so lookups and
// assignments see only variables pushed by this State; a template call builds a new State sharing
// out_ and vars_.
class State {
  public:
    State(const Tree& tree, const TemplateLookup& lookup, std::string& out, std::vector<Var>& vars,
          int depth)
        : tree_(&tree),
          lookup_(lookup),
          out_(out),
          vars_(vars),
          base_(vars.size()),
          depth_(depth) {}

    // When the walk throws, vars_ is not truncated here; execute_tree's Release clears it.
    void run(const Eval& dot) {
        vars_.push_back(Var{"$", dot});
        walk(dot, *tree_->root);
        vars_.resize(base_);
    }

  private:
    // Records the node that errorf reports; every evaluation step calls it before anything that
    // can fail.
    void at(const Node& n) { node_ = &n; }
    [[noreturn]] void errorf(const std::string& message) const;

    Flow walk(const Eval& dot, const Node& node);
    Flow walk_list(const Eval& dot, const ListNode& list);
    Flow walk_if_or_with(const Eval& dot, const BranchNode& node);
    Flow walk_range(const Eval& dot, const RangeNode& node);
    void walk_template(const Eval& dot, const TemplateNode& node);

    Eval eval_pipeline(const Eval& dot, const PipeNode* pipe);
    void print_pipeline(const Eval& dot, const PipeNode& pipe, const Node& action);
    Eval eval_command(const Eval& dot, const CommandNode& cmd, Final final);
    Eval eval_arg(const Eval& dot, const Node& n);
    Eval eval_field_chain(const Eval& receiver, std::span<const std::string> ident,
                          std::span<const NodePtr> args, Final final);
    Eval eval_field(std::string_view name, std::span<const NodePtr> args, Final final,
                    const Eval& receiver);
    Eval eval_variable_node(const VariableNode& v, std::span<const NodePtr> args, Final final);
    Eval eval_chain_node(const Eval& dot, const ChainNode& chain, std::span<const NodePtr> args,
                         Final final);
    Eval eval_function(const Eval& dot, const IdentifierNode& ident, const Node& cmd,
                       std::span<const NodePtr> args, Final final);
    Value constant(const Node& n);
    Value typed_arg(const Eval& dot, Param p, const Node& n);
    Value typed_value(Param p, const Eval& v);
    void not_a_function(std::span<const NodePtr> args, Final final);
    void print_value(const Node& n, const Eval& v);

    const Eval& var_value(std::string_view name);
    void set_var(std::string_view name, const Eval& v);

    const Tree* tree_;
    const Node* node_ = nullptr;
    const TemplateLookup& lookup_;
    std::string& out_;
    std::vector<Var>& vars_;
    std::size_t base_;
    int depth_;
};

// Without a current node the message carries only the tree name.
void State::errorf(const std::string& message) const {
    if (!node_) throw ExecError("template: " + tree_->name + ": " + message);
    throw ExecError("template: " + location(*tree_, *node_) + ": executing \"" + tree_->name +
                    "\" at <" + to_string(*node_) + ">: " + message);
}

Flow State::walk_list(const Eval& dot, const ListNode& list) {
    for (const auto& n : list.nodes) {
        Flow f = walk(dot, *n);
        if (f != Flow::normal) return f;
    }
    return Flow::normal;
}

Flow State::walk(const Eval& dot, const Node& node) {
    // Set before dispatch so an unknown node type is reported at itself.
    at(node);
    switch (node.type) {
        case NodeType::action: {
            const auto& a = static_cast<const ActionNode&>(node);
            // Declared variables live until the enclosing control's end; an
            // action that declares prints nothing.
            if (a.pipe->decl.empty())
                print_pipeline(dot, *a.pipe, node);
            else
                eval_pipeline(dot, a.pipe.get());
            return Flow::normal;
        }
        case NodeType::break_:
            return Flow::break_;
        case NodeType::continue_:
            return Flow::continue_;
        case NodeType::if_:
        case NodeType::with:
            return walk_if_or_with(dot, static_cast<const BranchNode&>(node));
        case NodeType::list:
            return walk_list(dot, static_cast<const ListNode&>(node));
        case NodeType::range:
            return walk_range(dot, static_cast<const RangeNode&>(node));
        case NodeType::template_:
            walk_template(dot, static_cast<const TemplateNode&>(node));
            return Flow::normal;
        case NodeType::text:
            out_ += static_cast<const TextNode&>(node).text;
            return Flow::normal;
        default:
            errorf("unknown node: " + to_string(node));
    }
}

// The mark is taken before the pipeline, so variables it declares are visible in both branches and
// dropped after either. The branch's Flow is returned so break or continue inside an if reaches
// the enclosing range.
Flow State::walk_if_or_with(const Eval& dot, const BranchNode& node) {
    std::size_t mark = vars_.size();
    Eval val = eval_pipeline(dot, node.pipe.get());
    Flow f = Flow::normal;
    if (val.value.truth()) {
        if (node.type == NodeType::with) {
            // with rebinds dot to the value; unboxing makes field errors on it name its own type
            // rather than "interface {}".
            val.boxed = false;
            f = walk_list(val, *node.list);
        } else {
            f = walk_list(dot, *node.list);
        }
    } else if (node.else_list) {
        f = walk_list(dot, *node.else_list);
    }
    vars_.resize(mark);
    return f;
}

// outer_mark is taken before the pipeline and mark after it: a declaring pipeline pushes its
// variables on top, and each iteration overwrites those slots in place, then truncates to mark so
// the body's own declarations do not leak into the next iteration.
Flow State::walk_range(const Eval& dot, const RangeNode& r) {
    at(r);
    std::size_t outer_mark = vars_.size();
    Eval val = eval_pipeline(dot, r.pipe.get());
    std::size_t mark = vars_.size();
    const auto& decl = r.pipe->decl;
    // One iteration: sets the range variables, walks the body; reports
    // whether the loop goes on.
    auto iteration = [&](const Eval& index, const Eval& elem) {
        if (!decl.empty()) {
            // With "=" the variables already exist: one gets the element, two get index then
            // element.
            if (r.pipe->is_assign) {
                set_var(decl[0]->ident[0], decl.size() > 1 ? index : elem);
                if (decl.size() > 1) set_var(decl[1]->ident[0], elem);
            } else {
                // eval_pipeline pushed the declarations in order, so the last declared (element)
                // is on top and the first (index) below it; {{range $i, $e := .L}} puts $e at
                // size-1 and $i at size-2.
                vars_[vars_.size() - 1].eval = elem;
                if (decl.size() > 1) vars_[vars_.size() - 2].eval = index;
            }
        }
        Flow f = walk_list(elem, *r.list);
        vars_.resize(mark);
        return f != Flow::break_;
    };
    bool ran = false;
    switch (val.value.kind()) {
        case Kind::list: {
            const auto& list = val.value.list();
            for (std::size_t i = 0; i < list.size(); ++i) {
                // Set before the body, so a break in the first iteration still counts as having
                // run and skips else.
                ran = true;
                if (!iteration(Eval{Value(static_cast<std::int64_t>(i))}, Eval{list[i], true}))
                    break;
            }
            break;
        }
        // Keys come in the map container's own order; each key becomes the index and the entry,
        // boxed, becomes dot.
        case Kind::map:
            for (const auto& [k, v] : val.value.map()) {
                ran = true;
                if (!iteration(Eval{Value(k)}, Eval{v, true})) break;
            }
            break;
        case Kind::int64:
        case Kind::uint64: {
            // An integer range has no index, so two variables are refused before any iteration.
            if (decl.size() > 1)
                errorf("can't use " + val.value.to_string() +
                       " to iterate over more than one variable");
            bool is_signed = val.value.kind() == Kind::int64;
            // A negative count ranges zero times; elements keep the count's signedness, so a range
            // over uint64 3 yields uint64 0, 1, 2.
            std::uint64_t n =
                is_signed
                    ? (val.value.as_int() < 0 ? 0 : static_cast<std::uint64_t>(val.value.as_int()))
                    : val.value.as_uint();
            for (std::uint64_t i = 0; i < n; ++i) {
                ran = true;
                Value v = is_signed ? Value(static_cast<std::int64_t>(i)) : Value(i);
                if (!iteration(Eval{}, Eval{v})) break;
            }
            break;
        }
        case Kind::nil:
            break;  // a missing value ranges over nothing
        default:
            errorf("range can't iterate over " + val.value.to_string());
    }
    // The else branch runs for an empty list or map, a count of zero or less, or a missing value;
    // its Flow is returned so break or continue inside it reaches an outer range, while the loop's
    // own break or continue stops here.
    if (!ran && r.else_list) {
        Flow f = walk_list(dot, *r.else_list);
        vars_.resize(outer_mark);
        return f;
    }
    vars_.resize(outer_mark);
    return Flow::normal;
}

void State::walk_template(const Eval& dot, const TemplateNode& t) {
    at(t);
    const Tree* target = lookup_(t.name);
    // Both checks run before the pipeline is evaluated; the depth limit bounds recursive template
    // calls.
    if (!target || !target->root) errorf("template \"" + t.name + "\" not defined");
    if (depth_ >= max_exec_depth)
        errorf("exceeded maximum template depth (" + std::to_string(max_exec_depth) + ")");
    // Variables the pipeline declares persist; the callee inherits none.
    Eval new_dot = eval_pipeline(dot, t.pipe.get());
    new_dot.boxed = false;
    // The callee's base is the current size, which already includes any variables the pipeline
    // just declared, so it cannot see them.
    State callee(*target, lookup_, out_, vars_, depth_ + 1);
    callee.run(new_dot);
}

Eval State::eval_pipeline(const Eval& dot, const PipeNode* pipe) {
    // A template call without a pipeline gets a missing value as dot.
    if (!pipe) return {};
    at(*pipe);
    Eval value;
    bool have = false;
    for (const auto& cmd : pipe->cmds) {
        // Each command after the first receives the previous result as its final, piped-in
        // argument.
        value = eval_command(dot, *cmd, have ? &value : nullptr);
        have = true;
        // The result of a command is the value itself, not a box.
        value.boxed = false;
    }
    // Declaration pushes a new variable that lives until the enclosing control truncates vars_;
    // assignment overwrites the nearest existing one and fails if none.
    for (const auto& v : pipe->decl) {
        if (pipe->is_assign)
            set_var(v->ident[0], value);
        else
            vars_.push_back(Var{v->ident[0], value});
    }
    return value;
}

// The function of a command that only names a function with a text filter,
// when it may be called with just the piped value: exec would then find the
// same arity and type checks passed and call the function on one text.
const Func* filter_command(const CommandNode& cmd) {
    // The command must consist of the function name alone, so the piped value is its only
    // argument: a variadic function may need at most one fixed argument, any other exactly one,
    // and that argument must be unchecked.
    if (cmd.args.size() != 1 || cmd.args[0]->type != NodeType::identifier) return nullptr;
    const auto& id = static_cast<const IdentifierNode&>(*cmd.args[0]);
    const Func* fn = id.func;
    if (!fn || !fn->text_filter || id.call != CallKind::function) return nullptr;
    if (fn->variadic ? fn->fixed_args > 1 : fn->fixed_args != 1) return nullptr;
    if (param_of(*fn, 0) != Param::any) return nullptr;
    return fn;
}

// An action's pipeline, printed. The escaping pass ends pipelines with
// escapers; when a text reaches them, their text filters run one after the
// other and the last writes straight into the output. That prints the bytes
// the functions' results would print, without a Value or a call through
// std::function per escaper.
void State::print_pipeline(const Eval& dot, const PipeNode& pipe, const Node& action) {
    // Example: cmds [.X, html, urlescape] gives filters_from 1, count 2, filters[0] urlescape and
    // filters[1] html. The loop never takes cmds[0], which has no piped value, and takes at most
    // eight.
    at(pipe);
    const auto& cmds = pipe.cmds;
    // The trailing filters, last first; a pipeline ends with a few escapers at most.
    std::array<TextFilter, 8> filters;
    std::size_t count = 0;
    std::size_t filters_from = cmds.size();
    while (filters_from > 1 && count < filters.size()) {
        const Func* fn = filter_command(*cmds[filters_from - 1]);
        if (!fn) break;
        filters[count++] = fn->text_filter;
        --filters_from;
    }
    Eval value;
    for (std::size_t i = 0; i < filters_from; ++i) {
        value = eval_command(dot, *cmds[i], i > 0 ? &value : nullptr);
        value.boxed = false;
    }
    // Without trailing filters, or when the value is not text, the remaining commands run as
    // ordinary calls and the result prints as usual.
    if (filters_from == cmds.size() || !value.value.is_text()) {
        for (std::size_t i = filters_from; i < cmds.size(); ++i) {
            value = eval_command(dot, *cmds[i], &value);
            value.boxed = false;
        }
        print_value(action, value);
        return;
    }
    // Two buffers, so that a filter never reads the one it writes. Filters
    // run no template code, so a nested execution cannot reuse them meanwhile.
    thread_local std::string buffers[2];
    std::string_view text = value.value.text();
    Kind kind = value.value.kind();
    int next = 0;
    // Filters run in pipeline order, from filters[count-1] down to filters[1]. A filter that
    // returns false left the text alone, so text and next stay put. Example with count 3:
    // filters[2] writes buffers[0] and next becomes 1; filters[1] returns false and text still
    // views buffers[0]; filters[0] writes to out_. count is at least one here, so count - 1 cannot
    // wrap.
    for (std::size_t i = count - 1; i > 0; --i) {
        std::string& buffer = buffers[next];
        buffer.clear();
        if (filters[i](text, kind, buffer)) {
            text = buffer;
            next ^= 1;
        }
        // An escaper's result is always a plain string.
        kind = Kind::string;
    }
    // Reported as the action, as print_value would be.
    at(action);
    // The last filter appends to the output directly; false means the text is its own result.
    if (!filters[0](text, kind, out_)) out_ += text;
}

void State::not_a_function(std::span<const NodePtr> args, Final final) {
    // args includes the command's first node, so more than one entry means explicit arguments;
    // final means a piped value.
    if (args.size() > 1 || final)
        errorf("can't give argument to non-function " + to_string(*args[0]));
}

Value State::constant(const Node& n) {
    switch (n.type) {
        case NodeType::bool_:
            return Value(static_cast<const BoolNode&>(n).value);
        case NodeType::string:
            return static_cast<const StringNode&>(n).constant;
        case NodeType::number: {
            const auto& num = static_cast<const NumberNode&>(n);
            at(n);
            // An overflowing number is reported when it is used, at its own node.
            if (num.overflows) errorf(num.text + " overflows int");
            return num.constant;
        }
        default:
            // Other node kinds give a nil Value.
            return Value();
    }
}

Eval State::eval_command(const Eval& dot, const CommandNode& cmd, Final final) {
    const Node& first = *cmd.args[0];
    std::span<const NodePtr> args(cmd.args);
    // Field, chain, identifier and variable commands receive the whole argument list, first node
    // included, and the piped value; a parenthesised pipeline takes neither.
    switch (first.type) {
        case NodeType::field: {
            const auto& f = static_cast<const FieldNode&>(first);
            at(f);
            return eval_field_chain(dot, f.ident, args, final);
        }
        case NodeType::chain:
            return eval_chain_node(dot, static_cast<const ChainNode&>(first), args, final);
        case NodeType::identifier:
            return eval_function(dot, static_cast<const IdentifierNode&>(first), cmd, args, final);
        case NodeType::pipe:
            not_a_function(args, final);
            return eval_pipeline(dot, static_cast<const PipeNode*>(&first));
        case NodeType::variable:
            return eval_variable_node(static_cast<const VariableNode&>(first), args, final);
        default:
            break;
    }
    at(first);
    not_a_function(args, final);
    switch (first.type) {
        case NodeType::bool_:
        case NodeType::number:
        case NodeType::string:
            return Eval{constant(first)};
        case NodeType::dot:
            return dot;
        case NodeType::nil:
            // errorf never returns, so these cases need no return.
            errorf("nil is not a command");
        default:
            errorf("can't evaluate command " + to_string(first));
    }
}

Eval State::eval_arg(const Eval& dot, const Node& n) {
    at(n);
    switch (n.type) {
        case NodeType::dot:
            return dot;
        case NodeType::nil:
            // A literal nil argument is boxed: a present nil, unlike a missing field, so functions
            // and type checks treat the two differently.
            return Eval{Value(), true};
        case NodeType::field: {
            const auto& f = static_cast<const FieldNode&>(n);
            std::span<const NodePtr> none;
            return eval_field_chain(dot, f.ident, none, nullptr);
        }
        case NodeType::variable:
            return eval_variable_node(static_cast<const VariableNode&>(n), {}, nullptr);
        case NodeType::pipe:
            return eval_pipeline(dot, static_cast<const PipeNode*>(&n));
        case NodeType::identifier: {
            const auto& id = static_cast<const IdentifierNode&>(n);
            // A bare function name as an argument is called with no arguments; the identifier
            // stands in as the command for error locations.
            return eval_function(dot, id, id, {}, nullptr);
        }
        case NodeType::chain:
            return eval_chain_node(dot, static_cast<const ChainNode&>(n), {}, nullptr);
        case NodeType::bool_:
        case NodeType::number:
        case NodeType::string:
            return Eval{constant(n)};
        default:
            errorf("can't handle " + to_string(n) + " for arg of type interface {}");
    }
}

// Only the last field of a chain gets the arguments. The common single field
// is looked up in the receiver itself, without a copy of it.
Eval State::eval_field_chain(const Eval& receiver, std::span<const std::string> ident,
                             std::span<const NodePtr> args, Final final) {
    // Intermediate fields get no arguments, and each step copies its result into r.
    if (ident.size() == 1) return eval_field(ident[0], args, final, receiver);
    Eval r = eval_field(ident[0], {}, nullptr, receiver);
    for (std::size_t i = 1; i + 1 < ident.size(); ++i) r = eval_field(ident[i], {}, nullptr, r);
    return eval_field(ident.back(), args, final, r);
}

Eval State::eval_field(std::string_view name, std::span<const NodePtr> args, Final final,
                       const Eval& receiver) {
    // Example: with data {a: nil}, .a.b fails because a is a boxed nil, while .missing.b is simply
    // missing.
    if (receiver.value.is_nil()) {
        // A missing value has no fields: the result is missing too. A nil
        // that is present (boxed) cannot be looked into.
        if (receiver.boxed) errorf("nil pointer evaluating interface {}." + std::string(name));
        return {};
    }
    if (receiver.value.kind() == Kind::map) {
        // args.size() > 1 because args[0] is the field node itself.
        if (args.size() > 1 || final)
            errorf(std::string(name) + " is not a method but has arguments");
        const Value* found = receiver.value.find(name);
        // An absent key gives a missing value rather than an error.
        if (!found) return {};
        return Eval{*found, true};
    }
    errorf("can't evaluate field " + std::string(name) + " in type " +
           std::string(type_of(receiver)));
}

Eval State::eval_variable_node(const VariableNode& v, std::span<const NodePtr> args, Final final) {
    at(v);
    // Copied, because the reference points into vars_, which further evaluation may grow.
    Eval value = var_value(v.ident[0]);
    if (v.ident.size() == 1) {
        // A lone variable as a command accepts neither explicit nor piped arguments.
        if (!args.empty()) not_a_function(args, final);
        return value;
    }
    return eval_field_chain(std::move(value), std::span(v.ident).subspan(1), args, final);
}

Eval State::eval_chain_node(const Eval& dot, const ChainNode& chain, std::span<const NodePtr> args,
                            Final final) {
    at(chain);
    // Only a literal nil is rejected here; any other operand is evaluated as an argument and its
    // fields read from the result.
    if (chain.node->type == NodeType::nil)
        errorf("indirection through explicit nil in " + to_string(chain));
    Eval pipe = eval_arg(dot, *chain.node);
    return eval_field_chain(std::move(pipe), chain.field, args, final);
}

Eval State::eval_function(const Eval& dot, const IdentifierNode& ident, const Node& cmd,
                          std::span<const NodePtr> args, Final final) {
    at(ident);
    const Func* fn = ident.func;
    if (!fn) errorf("\"" + ident.ident + "\" is not a defined function");
    const std::string& name = ident.ident;
    // params drops the identifier itself; num_in adds the piped value, which always goes last.
    std::span<const NodePtr> params = args.empty() ? args : args.subspan(1);
    std::size_t num_in = params.size() + (final ? 1 : 0);
    if (fn->variadic) {
        if (num_in < fn->fixed_args)
            errorf("wrong number of args for " + name + ": want at least " +
                   std::to_string(fn->fixed_args) + " got " + std::to_string(params.size()));
    } else if (num_in != fn->fixed_args) {
        errorf("wrong number of args for " + name + ": want " + std::to_string(fn->fixed_args) +
               " got " + std::to_string(num_in));
    }

    // The result is the deciding argument itself, not a bool. Example: and 1 0 2 stops at 0 and
    // returns 0 without evaluating 2. When nothing decides, the last argument is the result: the
    // piped value if any, else the last explicit one.
    if (ident.call == CallKind::and_ || ident.call == CallKind::or_) {
        // and/or stop at the first argument that decides the result.
        bool stop_on = ident.call == CallKind::or_;
        Eval v;
        for (const auto& p : params) {
            v = eval_arg(dot, *p);
            if (v.value.truth() == stop_on) return v;
        }
        if (final) {
            v = *final;
        }
        return v;
    }

    // Each argument is checked against its parameter type at its position; the piped value takes
    // the last slot.
    Args argv(num_in);
    std::size_t i = 0;
    for (const auto& p : params) {
        argv[i] = typed_arg(dot, param_of(*fn, i), *p);
        ++i;
    }
    if (final) argv[i] = typed_value(param_of(*fn, i), *final);
    at(cmd);
    try {
        // The first argument is the function value; errors name it as written, or by its printed
        // value when it was piped in.
        if (ident.call == CallKind::call_) {
            // call FN ARGS...: errors name the callee as written.
            std::span<const Value> all = argv.span();
            const Value& callee = all[0];
            std::string callee_name = params.empty() ? callee.to_string() : to_string(*params[0]);
            if (callee.is_nil()) throw std::runtime_error("call of nil");
            if (callee.kind() != Kind::function)
                throw std::runtime_error("non-function " + callee_name + " of type " +
                                         std::string(callee.type_name()));
            return Eval{callee.function()(all.subspan(1))};
        }
        return Eval{fn->call(argv.span())};
    } catch (const ExecError&) {
        throw;
    } catch (const ArgumentError& e) {
        errorf(e.what());
    } catch (const std::exception& e) {
        at(cmd);
        errorf("error calling " + name + ": " + e.what());
    }
}

// A constant must already be of the parameter's type; any other operand is
// evaluated and its value checked.
Value State::typed_arg(const Eval& dot, Param p, const Node& n) {
    // Unchecked parameters take any evaluated value, a boxed nil included.
    if (p == Param::any) return eval_arg(dot, n).value;
    at(n);
    switch (n.type) {
        case NodeType::nil:
            errorf("cannot assign nil to " + std::string(param_name(p)));
        case NodeType::string:
            if (p != Param::string) break;
            return static_cast<const StringNode&>(n).constant;
        case NodeType::bool_:
            if (p != Param::boolean) break;
            return Value(static_cast<const BoolNode&>(n).value);
        case NodeType::number: {
            const auto& num = static_cast<const NumberNode&>(n);
            // A number constant must have the parameter's form: for an integer parameter it must
            // parse as an integer, for a float64 parameter as a float.
            if (p == Param::integer && num.is_int) return Value(num.int64);
            if (p == Param::float64 && num.is_float) return Value(num.float64);
            break;
        }
        default:
            // Every non-constant operand is evaluated first and then type checked.
            return typed_value(p, eval_arg(dot, n));
    }
    // Example: the string constant "x" for an integer parameter gives expected integer; found "x".
    std::string_view expected = p == Param::integer   ? "integer"
                                : p == Param::float64 ? "float"
                                                      : param_name(p);
    errorf("expected " + std::string(expected) + "; found " + to_string(n));
}

Value State::typed_value(Param p, const Eval& v) {
    if (p == Param::any || fits(p, v.value)) return v.value;
    // A missing value, as from an absent map key, is an invalid value; a present nil is a wrong
    // type.
    if (v.value.is_nil() && !v.boxed)
        errorf("invalid value; expected " + std::string(param_name(p)));
    // A boxed value is unboxed first: only a boxed nil shows as "interface {}".
    std::string_view got = v.value.is_nil() ? "interface {}" : v.value.type_name();
    errorf("wrong type for value; expected " + std::string(param_name(p)) + "; got " +
           std::string(got));
}

void State::print_value(const Node& n, const Eval& v) {
    at(n);
    // Missing and boxed nil values alike print as "<no value>".
    if (v.value.is_nil()) {
        out_ += "<no value>";
        return;
    }
    if (v.value.kind() == Kind::function)
        errorf("can't print " + to_string(n) + " of type " + std::string(v.value.type_name()));
    v.value.append_to(out_);
}

const Eval& State::var_value(std::string_view name) {
    // Searches from the top down to base_, so the latest declaration of a name shadows earlier
    // ones, and variables of calling templates (below base_) are invisible. The returned reference
    // is invalidated by any push onto vars_.
    for (std::size_t i = vars_.size(); i-- > base_;)
        if (vars_[i].name == name) return vars_[i].eval;
    errorf("undefined variable: " + std::string(name));
}

// Assignment never creates a variable; an undeclared name is an error.
void State::set_var(std::string_view name, const Eval& v) {
    for (std::size_t i = vars_.size(); i-- > base_;) {
        if (vars_[i].name == name) {
            vars_[i].eval = v;
            return;
        }
    }
    errorf("undefined variable: " + std::string(name));
}

}  // namespace

void execute_tree(const Tree& tree, const TemplateLookup& lookup, const Value& data,
                  std::string& out) {
    // The thread-local stack keeps its capacity between executions so variable pushes rarely
    // allocate; cached_in_use marks it as taken by an execution still running on this thread.
    thread_local std::vector<Var> cached;
    thread_local bool cached_in_use = false;
    // A function called during execution may execute a template itself: it
    // then gets a stack of its own.
    std::vector<Var> own;
    bool use_cached = !cached_in_use;
    std::vector<Var>& vars = use_cached ? cached : own;
    if (use_cached) cached_in_use = true;
    struct Release {
        bool active;
        std::vector<Var>& vars;
        // Runs on every exit, exceptions included: the stack is emptied, and the cached flag is
        // released only by the execution that claimed it.
        ~Release() {
            vars.clear();
            if (active) cached_in_use = false;
        }
    } release{use_cached, vars};
    // Checked after the stack is claimed; Release still frees it when this throws.
    if (!tree.root)
        throw ExecError("template: " + tree.name + ": \"" + tree.name +
                        "\" is an incomplete or empty template");
    State state(tree, lookup, out, vars, 0);
    // The data is unboxed and becomes both the first dot and "$".
    state.run(Eval{data});
}

}  // namespace rookery::tmpl
