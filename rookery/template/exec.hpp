#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "rookery/template/error.hpp"
#include "rookery/template/node.hpp"
#include "rookery/value/value.hpp"

namespace rookery::tmpl {

// Finds the template a {{template "name"}} action names, or nullptr.
using TemplateLookup = std::function<const Tree*(std::string_view name)>;

// Nesting of template invocations beyond this is the error "exceeded
// maximum template depth (1000)": deep enough for any real page, shallow
// enough that a recursive template cannot exhaust a worker thread's stack.
inline constexpr int max_exec_depth = 1000;

// Walks tree with data as dot and $, appending the output to out. The tree's
// IdentifierNodes must be resolved (Set does that when it prepares itself).
// Throws ExecError with the engine's text:
//   template: NAME:LINE:COL: executing "NAME" at <NODE>: MESSAGE
// Reads the tree only: any number of threads may execute one tree at once.
void execute_tree(const Tree& tree, const TemplateLookup& lookup, const value::Value& data,
                  std::string& out);

}  // namespace rookery::tmpl
