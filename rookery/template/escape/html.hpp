#pragma once
#include <string>
#include <string_view>

#include "rookery/template/escape/content.hpp"

// The escapers for HTML text and attribute values. Each takes a value made
// text (s) with its kind (k) and returns the bytes the page gets. Pure
// functions, safe from any thread.
namespace rookery::tmpl::escape {

// Element text: "<", ">", "&", quotes and "+" become references, NUL becomes
// U+FFFD. HTML passes as it is.
std::string html_escape(std::string_view s, Content k);

// <textarea> and <title> bodies: as html_escape, but HTML is only normalised
// (its "&" kept, so its references stay references).
std::string rcdata_escape(std::string_view s, Content k);

// A quoted attribute value: as html_escape; HTML loses its tags first and is
// normalised.
std::string attr_escape(std::string_view s, Content k);

// An unquoted attribute value: also escapes white space, "=" and "`", and
// non-characters (U+FDD0..U+FDEF, U+FFF0..U+FFFF, invalid UTF-8) as "&#x..;".
// An empty value gives "ZgotmplZ" so that the next attribute does not become
// this one's value.
std::string nospace_escape(std::string_view s, Content k);

// The four escapers above in a form that allocates nothing for text they
// leave alone: append the result to out and report true, or report false
// (out untouched) when the result is s itself.
bool html_escape_into(std::string_view s, Content k, std::string& out);
bool rcdata_escape_into(std::string_view s, Content k, std::string& out);
bool attr_escape_into(std::string_view s, Content k, std::string& out);
bool nospace_escape_into(std::string_view s, Content k, std::string& out);

// An attribute name: HTMLAttr passes; else the lower-cased name when it is
// ASCII letters and digits naming a plain attribute, otherwise "ZgotmplZ".
std::string html_name_filter(std::string_view s, Content k);

// An HTML, JS or CSS comment: nothing reaches the page.
std::string comment_escape(std::string_view s, Content k);

// The text content of an HTML fragment: tags and comments dropped, the text of
// <script> and <style> kept as text. Returns html itself when it holds no tag.
std::string strip_tags(std::string_view html);

// Decodes character references (&lt; &#39; &#x2f; ...) as a browser reads an
// attribute value before handing it to a script or style parser. Knows the
// references that stand for ASCII and the common typographic ones; others stay
// as written.
std::string html_unescape(std::string_view s);

}  // namespace rookery::tmpl::escape
