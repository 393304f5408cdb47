#pragma once
#include <string>

#include "rookery/template/set.hpp"

namespace rookery::tmpl::escape {

// Why a template cannot be escaped. The numbering is stable; callers switch on it.
enum class ErrorCode {
    ok,
    ambig_context,       // an action in a URL part not known: "{{if}}/a?{{else}}/b{{end}}{{.}}"
    bad_html,            // markup the escaper cannot follow: "<a=x>", a quote in an unquoted value
    branch_end,          // {{if}}, {{range}} or {{with}} branches end in different contexts
    end_context,         // the template ends inside a tag, attribute, script or style
    no_such_template,    // {{template "x"}} names a template the set lacks
    output_context,      // a recursive template whose end context cannot be settled
    partial_charset,     // an action would stand in an unfinished JS regexp charset
    partial_escape,      // an action would follow a lone "\" in a JS or CSS string
    range_loop_reentry,  // a {{range}} body that ends elsewhere than it starts
    slash_ambig,         // a "/" that may start a regexp or divide
    predefined_escaper,  // "html" or "urlquery" used where it would undo the escaping
    js_template,         // kept for numbering; template literals are escaped, not refused
};

// One escaping failure. Which fields are set depends on where it was found:
// a node's position ("name:line:col"), a line alone, or only the template name.
struct Error {
    ErrorCode code = ErrorCode::ok;
    // "name:line:col" of the node the failure belongs to; empty when none.
    std::string location;
    // The template being escaped; filled in for failures found in text.
    std::string name;
    int line = 0;
    std::string description;

    // "html/template:NAME:LINE:COL: description" and its shorter forms.
    std::string text() const;
};

// Thrown by every execution of a template that failed escaping; what() is
// Error::text(). An execution failure: the template was parsed, but the page
// it would write is refused.
class EscapeError : public tmpl::ExecError {
  public:
    explicit EscapeError(const escape::Error& e) : tmpl::ExecError(e.text()), error_(e) {}
    const escape::Error& error() const noexcept { return error_; }

  private:
    escape::Error error_;
};

}  // namespace rookery::tmpl::escape
