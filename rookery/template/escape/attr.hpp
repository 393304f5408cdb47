#pragma once
#include <string_view>

#include "rookery/template/escape/content.hpp"

namespace rookery::tmpl::escape {

// The kind of value an attribute of this lower-case name holds: "href" a URL,
// "style" CSS, "onclick" (every on* name) script, "srcset" a srcset, "type"
// unsafe, unknown names plain unless they contain "src", "uri" or "url". A
// "data-" prefix is dropped first; "xmlns:*" is a URL; "svg:href" is "href".
Content attr_type(std::string_view name);

}  // namespace rookery::tmpl::escape
