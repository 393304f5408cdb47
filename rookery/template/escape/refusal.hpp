#pragma once
#include <string>

#include "rookery/template/escape/error.hpp"
#include "rookery/template/set.hpp"

namespace rookery::tmpl::escape {

// Makes every execution of the template `name` throw EscapeError(err), an
// ExecError that exec passes through before anything is written, without
// breaking the templates that call it: a template can fail on its own (end
// inside an attribute) and still be right where its callers use it.
// escaped_for_text tells whether a template that escaped calls it from
// element text, and so escaped its tree: that tree then moves to
// "NAME$htmltemplate_stateText" and every call follows it. An unescaped tree
// is dropped, never kept under another name. Only from the prepare hook.
void refuse(Set& set, const std::string& name, const Error& err, bool escaped_for_text);

}  // namespace rookery::tmpl::escape
