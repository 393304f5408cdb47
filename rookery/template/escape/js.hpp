#pragma once
#include <span>
#include <string>
#include <string_view>

#include "rookery/template/escape/content.hpp"
#include "rookery/template/escape/context.hpp"
#include "rookery/value/value.hpp"

// The escapers for script, and the facts about JavaScript the context model
// needs. Pure functions, safe from any thread.
namespace rookery::tmpl::escape {

// A value where a JS expression stands: JS passes as it is, JSStr is put in
// double quotes, anything else is written as JSON ("\u003c" for "<", the
// characters js_str_escape writes as "\uXXXX" written so too, lists
// as [1,2], maps as {"k":"v"} in key order). Output that starts or ends with
// an identifier or number character gets a blank on that side, so "x in{{.}}"
// cannot fuse into a keyword; nil gives " null ". A value JSON cannot hold
// (NaN, a complex number, a function) gives " /* the error */null ".
// Several values are printed together first and written as one JSON string.
std::string js_val_escape(std::span<const value::Value> args);

// Text inside a '...' or "..." JS string: quotes, "\", "<", ">", "&", "+",
// "/", "`" and control characters escaped, and every character beyond ASCII
// that is not printable (unicode::is_print: U+2028, U+2029, U+FEFF, private
// use, unassigned code points, ...) written as "\uXXXX", a surrogate pair
// beyond the BMP. Invalid UTF-8 passes as it is. JSStr keeps its own
// backslash escapes.
std::string js_str_escape(std::string_view s, Content k);

// Text inside a `...` template literal: as js_str_escape, and "$", "{", "}".
std::string js_tmpl_lit_escape(std::string_view s);

// Text inside a /.../ regexp: also every regexp metacharacter; empty text
// gives "(?:)" so that "//" does not open a comment.
std::string js_regexp_escape(std::string_view s);

// Reports whether a <script type="..."> value names a script MIME type
// ("text/javascript", "module", "application/json", ...; parameters and case
// ignored).
bool is_js_type(std::string_view mime_type);

// Whether a "/" after this script text would start a regexp or divide,
// judged by its last token: "x" and ")" divide, "(" "=" "return" start a regexp.
JsCtx next_js_ctx(std::string_view s, JsCtx preceding);

}  // namespace rookery::tmpl::escape
