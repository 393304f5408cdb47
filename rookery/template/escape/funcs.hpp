#pragma once
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rookery/template/escape/content.hpp"
#include "rookery/template/funcs.hpp"
#include "rookery/value/value.hpp"

namespace rookery::tmpl::escape {

// The escaper functions, under the names the escaping pass appends to
// pipelines ("_html_template_htmlescaper", ...) and "_eval_args_". Each takes
// the pipeline's value (or, for a rewritten {{html a b}}, its arguments) and
// returns a string Value. Built once; the functions keep no state and may be
// called from any thread.
const std::vector<std::pair<std::string, value::Function>>& escaper_functions();

// The text filter of the escaper of that name (nullptr for "_eval_args_",
// the JS value escaper and unknown names): the same text as the function
// gives for one text argument, written straight into the caller's buffer.
TextFilter escaper_text_filter(std::string_view name);

// The arguments made one text, with the kind they are known to be: a single
// text value keeps its kind; otherwise the non-nil arguments are printed
// together (a blank between two operands that are not texts) as plain text.
Stringified stringify(std::span<const value::Value> args);

}  // namespace rookery::tmpl::escape
