#pragma once
#include <string>
#include <string_view>

#include "rookery/template/escape/content.hpp"

// The escapers for style sheets and style attributes, and CSS lexing helpers
// the context model needs. Pure functions, safe from any thread.
namespace rookery::tmpl::escape {

// Text inside a CSS string or url(): every byte that could end the string,
// the declaration or the element written as a hex escape ("\3c "), with a
// blank after it when the next byte is a hex digit or white space.
std::string css_escape(std::string_view s, Content k);

// A value where a CSS value stands: CSS passes; else the decoded text when it
// is a quantity, colour, keyword or identifier, and "ZgotmplZ" when it holds
// brackets, quotes, ";", "@", "/", "\", "<", ">", "--", or spells
// "expression" or "mozbinding" in any case.
std::string css_value_filter(std::string_view s, Content k);

// Decodes CSS escapes: "\3c " is "<", "\\" is "\".
std::string decode_css(std::string_view s);

// Reports whether s ends with keyword kw (ASCII case-insensitively) not
// preceded by a name character: "background:url" ends with "url", "xurl" not.
bool ends_with_css_keyword(std::string_view s, std::string_view kw);

}  // namespace rookery::tmpl::escape
