#pragma once
#include "rookery/template/set.hpp"

// Contextual auto-escaping: every value an action inserts is escaped for the
// place in the HTML where it stands (element text, attribute, URL, script,
// style), as the established HTML template engine does it.
namespace rookery::tmpl::escape {

// Makes the set an HTML set: installs escape_set() as its prepare hook. Call
// before the first execute, on the thread that builds the set.
void install(Set& set);

// The escaping pass. Runs once, before the set first executes (Set's prepare
// hook guarantees once, under its own guard). It registers the escaper
// functions, then walks every template from the start of element text,
// computing the context before and after each node, and rewrites the trees:
// each action's pipeline gets the escapers of its context appended (an
// existing trailing "html" or "urlquery" merges with its equivalent),
// templates called from another context are copied under a derived name
// ("row$htmltemplate_stateAttr_delimDoubleQuote") and the call renamed, HTML
// comments and JS/CSS comments in template text are dropped, and a "<" that
// starts no tag is written "&lt;".
//
// A template that cannot be escaped (branches ending in different contexts,
// ending inside a tag or script, an action in an ambiguous URL part or an
// attribute name position it cannot fill, a misused predefined escaper, a
// called template that does not exist, ...) fails with EscapeError:
// "html/template:index.tpl:3:14: {{if}} branches end in different contexts: ...".
// Templates that escape keep their rewritten trees. A failed one is refused:
// every execution of it throws its EscapeError (an ExecError) before writing
// anything, while templates that call it from a context where it is sound go
// on working. The pass itself never throws for a template's fault.
void escape_set(Set& set);

}  // namespace rookery::tmpl::escape
