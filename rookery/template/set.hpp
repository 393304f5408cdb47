#pragma once
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "rookery/template/error.hpp"
#include "rookery/template/funcs.hpp"
#include "rookery/template/node.hpp"
#include "rookery/value/value.hpp"

namespace rookery::tmpl {

// The two texts that open and close actions.
struct Delims {
    std::string left = "{{";
    std::string right = "}}";
};

// A template set: named templates parsed with one function table and one pair
// of delimiters, executed by name. A template can invoke any template of its
// set ({{template "name" .}}).
//
// Life cycle: build the set on one thread (parse, as often as needed), then
// execute it from any number of threads at once. The first execute prepares
// the set exactly once (under a std::once_flag): it runs the prepare hook, if
// one is installed, then resolves every function name in every tree against
// the function table. After that the set never changes; parse then fails.
//
// The escaping seam (rookery/template/escape/ uses it):
//   set.set_prepare([](Set& s) { ... });
// The hook runs once, before the first execution, with exclusive access to the
// set. It may
//   - walk and edit every tree: trees(), find_tree(name) (node.hpp is plain
//     data: append a CommandNode holding an IdentifierNode to a PipeNode's
//     cmds to pipe an action's value through an escaper; rename a
//     TemplateNode's name to point at a derived template);
//   - add derived templates: add_tree(std::move(tree)) (copy_tree() in
//     node.hpp deep-copies one; a tree of the same name is replaced);
//   - register functions: add_func(name, func); the escapers are then
//     called like any other function of the table (IdentifierNodes are
//     resolved after the hook, so new names only need to be in the table).
// If the hook throws, the set keeps that exception and every execute throws
// it again (rethrown as it was: give it a tmpl::Error-derived type whose
// what() is the full text), so a set that fails the pass never executes.
//
// To build the escaper into rookery_template, rookery/template/CMakeLists.txt
// adds rookery/template/escape/CMakeLists.txt when it exists; that file adds
// its sources with target_sources(rookery_template PRIVATE ...).
class Set {
  public:
    using Prepare = std::function<void(Set&)>;

    // funcs: the set's function table; its entries win over built-ins of the
    // same name. Only the prepare hook adds to it (add_func); delimiters are
    // fixed for the life of the set.
    explicit Set(FuncMap funcs = {}, Delims delims = {});
    Set(const Set&) = delete;
    Set& operator=(const Set&) = delete;

    // Parses text as the template `name` and adds it to the set, with every
    // template that its define and block actions name. A template of the same
    // name is replaced, except that an empty (blank) definition never replaces
    // a non-empty one; within one text, two non-empty definitions of one name
    // are the error "template: multiple definition of template ...". On a
    // parse error the set is left unchanged. Throws ParseError; throws Error
    // "template: cannot Parse after Execute" once the set has executed.
    void parse(std::string_view name, std::string_view text);

    // Reports whether the set holds a template of that name.
    bool contains(std::string_view name) const;
    // The template of that name, or nullptr.
    const Tree* lookup(std::string_view name) const;
    // The names of the set's templates, sorted.
    std::vector<std::string> names() const;
    const FuncMap& funcs() const { return funcs_; }
    const Delims& delims() const { return delims_; }

    // Executes the template `name` with data as dot and $, appending its
    // output to out. Throws ExecError (the engine's text, e.g. "template: no
    // template \"x\" associated with template \"x\""); out then holds what was
    // written before the failure. Or throws what the prepare hook threw.
    // Safe to call from many threads at once.
    void execute(std::string_view name, const value::Value& data, std::string& out) const;

    // The escaping seam; see the class comment. set_prepare must be called
    // before the first execute.
    void set_prepare(Prepare hook);
    std::map<std::string, std::unique_ptr<Tree>, std::less<>>& trees() { return trees_; }
    Tree* find_tree(std::string_view name);
    void add_tree(std::unique_ptr<Tree> tree);
    void add_func(std::string name, Func func);

  private:
    void prepare();
    const Func* find_func(std::string_view name) const;

    FuncMap funcs_;
    Delims delims_;
    std::string name_;  // the first name parsed: the set's own name in error texts
    std::map<std::string, std::unique_ptr<Tree>, std::less<>> trees_;
    Prepare prepare_hook_;
    mutable std::once_flag prepared_;
    mutable bool executed_ = false;       // written inside the once: read after it
    mutable std::exception_ptr failure_;  // what the preparation threw
};

}  // namespace rookery::tmpl
