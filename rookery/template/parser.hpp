#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "rookery/template/error.hpp"
#include "rookery/template/node.hpp"

namespace rookery::tmpl {

// Trees by template name.
using TreeSet = std::map<std::string, std::unique_ptr<Tree>, std::less<>>;

// Parses text as the template `name` with the delimiters left and right
// (empty: "{{" and "}}"). Returns the trees it holds: `name` itself (its root
// may be empty when the text only defines others) and one per define or
// block action. is_function tells whether a name can be called; a call to
// any other name is the error "function "x" not defined".
//
// Throws ParseError with the engine's text, "template: NAME:LINE: MESSAGE".
// Nesting (parenthesised pipelines, control actions) deeper than
// max_parse_depth is refused ("max expression depth exceeded") so that a
// hostile template cannot exhaust the stack.
TreeSet parse(std::string_view name, std::string_view text, std::string_view left,
              std::string_view right, const std::function<bool(std::string_view)>& is_function);

inline constexpr int max_parse_depth = 300;

// Unquotes a string constant as written in a template ("..." with escapes,
// or `raw`). Returns false on a malformed one.
bool unquote(std::string_view quoted, std::string& out);

}  // namespace rookery::tmpl
