#pragma once
#include <cstdint>
#include <string>

namespace rookery::tmpl::escape {

// What a piece of text is known to be. Plain text is escaped wherever it
// stands; a trusted kind passes its own escaper unchanged (HTML in element
// text, a URL in a URL attribute, ...) and is escaped like plain text
// elsewhere. `unsafe` only ever comes from attribute classification: an
// attribute such as "type" or "rel" whose name an action must not produce.
enum class Content : std::uint8_t {
    plain,
    css,
    html,
    html_attr,
    js,
    js_str,
    url,
    srcset,
    unsafe,
};

// A value made text, with the kind it was known to be.
struct Stringified {
    std::string text;
    Content kind = Content::plain;
};

// Written in place of a value that would change the page's structure.
inline constexpr const char* filter_failsafe = "ZgotmplZ";

}  // namespace rookery::tmpl::escape
