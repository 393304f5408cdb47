#pragma once
#include <cstddef>
#include <string_view>
#include <utility>

#include "rookery/template/escape/context.hpp"

// How an HTML reader moves through template text. Every function takes the
// context before s and returns the context after the bytes it consumed and
// their count; it consumes at least one byte unless it changes the state, so
// callers loop until s is used up. Markup the reader cannot follow gives an
// error context whose error has no position (the caller adds the template's name).
namespace rookery::tmpl::escape {

using Step = std::pair<Context, std::size_t>;

// One step of the transition function of c.state.
Step transition(const Context& c, std::string_view s);

// One step over template text, handling the end of special elements
// (</script>) and attribute values (closing quote, decoding character
// references inside the value) before the state's own function.
Step context_after_text(const Context& c, std::string_view s);

// The transition of raw text and RCDATA bodies: looks for the end tag of
// c.element ("</textarea" and a separator, any case). A "</script" inside a JS
// string, regexp or comment does not count: it is escaped there instead.
Step special_tag_end(const Context& c, std::string_view s);

}  // namespace rookery::tmpl::escape
