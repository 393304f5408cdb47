#pragma once
#include <string>
#include <string_view>

// The text transformations behind the template functions "html2str", "htmlquote" and
// "htmlunquote": pure functions of their input, safe from any thread.
namespace rookery::template_funcs {

// Takes the HTML out of text: lower-cases every tag ("<", at least one character, then
// the nearest ">", across line breaks), removes each "<style" ... "</style>" and then each
// "<script" ... "</script>" part, turns every remaining tag into a line feed, collapses
// every run of two or more of tab, line feed, form feed, carriage return and space into
// one line feed, and trims white space at both ends.
std::string html_to_text(std::string_view text);

// Escapes "&", "'", "<", ">" and the double quote as "&amp;", "&#39;", "&lt;", "&gt;" and
// "&#34;"; then "“" becomes "&ldquo;", "”" "&rdquo;" and every space "&nbsp;"; then white
// space is trimmed at both ends.
std::string html_quote(std::string_view text);

// Decodes HTML character references, named (the full HTML5 table, legacy names also
// without their ";") and numeric ("&#34;", "&#x22;", the ";" optional), as in element
// text; then trims white space at both ends. Numeric references to 0, to a surrogate or
// beyond U+10FFFF give U+FFFD; those from 0x80 to 0x9F give their Windows-1252 character.
// Anything that is not a reference stays as it is.
std::string html_unquote(std::string_view text);

}  // namespace rookery::template_funcs
