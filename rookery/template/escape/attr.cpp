/*
 * Classifies an HTML attribute name by the kind of content its value holds, so that an escaper can
 * choose its escaping. attr_type removes a "data-" prefix or a namespace prefix before a colon,
 * then looks the rest up in a constant table sorted by name, using binary search. When the table
 * has no entry, name patterns decide: an "on" prefix means script, a name containing "src", "uri"
 * or "url" means a URL, and any other name is plain.
 */
#include "rookery/template/escape/attr.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace rookery::tmpl::escape {
namespace {

using C = Content;

// Sorted by name for binary search. Event handler names are left out: every
// on* name is script below.
constexpr std::array<std::pair<std::string_view, Content>, 113> attr_types{{
    {"accept", C::plain},       {"accept-charset", C::unsafe},
    {"action", C::url},         {"alt", C::plain},
    {"archive", C::url},        {"async", C::unsafe},
    {"autocomplete", C::plain}, {"autofocus", C::plain},
    {"autoplay", C::plain},     {"background", C::url},
    {"border", C::plain},       {"challenge", C::unsafe},
    {"charset", C::unsafe},     {"checked", C::plain},
    {"cite", C::url},           {"class", C::plain},
    {"classid", C::url},        {"codebase", C::url},
    {"cols", C::plain},         {"colspan", C::plain},
    {"content", C::unsafe},     {"contenteditable", C::plain},
    {"contextmenu", C::plain},  {"controls", C::plain},
    {"coords", C::plain},       {"crossorigin", C::unsafe},
    {"data", C::url},           {"datetime", C::plain},
    {"default", C::plain},      {"defer", C::unsafe},
    {"dir", C::plain},          {"dirname", C::plain},
    {"disabled", C::plain},     {"draggable", C::plain},
    {"dropzone", C::plain},     {"enctype", C::unsafe},
    {"for", C::plain},          {"form", C::unsafe},
    {"formaction", C::url},     {"formenctype", C::unsafe},
    {"formmethod", C::unsafe},  {"formnovalidate", C::unsafe},
    {"formtarget", C::plain},   {"headers", C::plain},
    {"height", C::plain},       {"hidden", C::plain},
    {"high", C::plain},         {"href", C::url},
    {"hreflang", C::plain},     {"http-equiv", C::unsafe},
    {"icon", C::url},           {"id", C::plain},
    {"ismap", C::plain},        {"keytype", C::unsafe},
    {"kind", C::plain},         {"label", C::plain},
    {"lang", C::plain},         {"language", C::unsafe},
    {"list", C::plain},         {"longdesc", C::url},
    {"loop", C::plain},         {"low", C::plain},
    {"manifest", C::url},       {"max", C::plain},
    {"maxlength", C::plain},    {"media", C::plain},
    {"mediagroup", C::plain},   {"method", C::unsafe},
    {"min", C::plain},          {"multiple", C::plain},
    {"name", C::plain},         {"novalidate", C::unsafe},
    {"open", C::plain},         {"optimum", C::plain},
    {"pattern", C::unsafe},     {"placeholder", C::plain},
    {"poster", C::url},         {"preload", C::plain},
    {"profile", C::url},        {"pubdate", C::plain},
    {"radiogroup", C::plain},   {"readonly", C::plain},
    {"rel", C::unsafe},         {"required", C::plain},
    {"reversed", C::plain},     {"rows", C::plain},
    {"rowspan", C::plain},      {"sandbox", C::unsafe},
    {"scope", C::plain},        {"scoped", C::plain},
    {"seamless", C::plain},     {"selected", C::plain},
    {"shape", C::plain},        {"size", C::plain},
    {"sizes", C::plain},        {"span", C::plain},
    {"spellcheck", C::plain},   {"src", C::url},
    {"srcdoc", C::html},        {"srclang", C::plain},
    {"srcset", C::srcset},      {"start", C::plain},
    {"step", C::plain},         {"style", C::css},
    {"tabindex", C::plain},     {"target", C::plain},
    {"title", C::plain},        {"type", C::unsafe},
    {"usemap", C::url},         {"value", C::unsafe},
    {"width", C::plain},        {"wrap", C::plain},
    {"xmlns", C::url},
}};

}  // namespace

// Matching is exact and case-sensitive, and the table and the patterns are all lower case, so
// "HREF" finds no entry, holds none of the lower-case patterns, and comes out plain.
Content attr_type(std::string_view name) {
    // Only the prefix is removed: "data-src" is then looked up as "src" and gives url, and
    // "data-onclick" gives js. A data- name is never checked for a colon.
    if (name.starts_with("data-")) {
        // Custom data attributes get the heuristics below: data-action is a URL.
        name.remove_prefix(5);
    } else if (const auto colon = name.find(':'); colon != std::string_view::npos) {
        // Any name with the prefix xmlns, such as "xmlns:svg", is a URL without a lookup. Any
        // other prefix is cut at the first colon, so "xlink:href" becomes "href".
        if (name.substr(0, colon) == "xmlns") return Content::url;
        // svg:href and xlink:href are href.
        name.remove_prefix(colon + 1);
    }
    // lower_bound relies on attr_types staying sorted in std::string_view's byte order, where a
    // prefix such as "accept" sorts before "accept-charset". An entry out of place would make
    // lookups miss.
    const auto it = std::lower_bound(attr_types.begin(), attr_types.end(), name,
                                     [](const auto& e, std::string_view n) { return e.first < n; });
    // lower_bound gives the first entry not less than name, so equality still has to be checked:
    // "acc" lands on "accept" but does not match it.
    if (it != attr_types.end() && it->first == name) return it->second;
    // Partial event handler names are script too.
    if (name.starts_with("on")) return Content::js;
    // Custom attributes that hold URLs mostly say so in their names (data-src,
    // g:tweetUrl); treating them as URLs keeps "javascript:" out of them.
    if (name.find("src") != std::string_view::npos || name.find("uri") != std::string_view::npos ||
        name.find("url") != std::string_view::npos)
        return Content::url;
    // Reached by names with neither a table entry nor a pattern, such as "foo" or "data-bar".
    return Content::plain;
}

}  // namespace rookery::tmpl::escape
