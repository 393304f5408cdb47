/*
 * Turns a mapping text into a MethodMap. Entries are split at ";", each entry at ":" into a method
 * list and a handler, and the list at ",". Every method of an entry is checked before its handler.
 * The map is returned only when every entry passes, so any fault throws before a partial map
 * escapes.
 */
#include "rookery/router/method_mapping.hpp"

#include <vector>

#include "rookery/router/served_methods.hpp"

namespace rookery::router {
namespace {

// Splits at every occurrence of sep, keeping empty pieces: "a;;b" has three.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

MethodMap parse_method_mapping(std::string_view text, std::string_view controller_type,
                               const std::function<bool(std::string_view)>& has_handler) {
    MethodMap map;
    // An empty piece, such as the one after a trailing ";", has no ":" and fails the two-part
    // check, so "get:Serve;" throws.
    for (std::string_view entry : split(text, ';')) {
        auto parts = split(entry, ':');
        if (parts.size() != 2) throw MappingError("method mapping format is invalid");
        auto methods = split(parts[0], ',');
        for (std::string_view name : methods) {
            // Names are upper-cased in ASCII before the exact check, so "get" passes as "GET"; an
            // empty name, as in ":Serve", fails.
            if (name != "*" && !is_served_method(upper(name)))
                throw MappingError(std::string(entry) +
                                   " is an invalid method mapping. Method doesn't exist " +
                                   std::string(name));
        }
        std::string_view handler = parts[1];
        if (!has_handler(handler))
            throw MappingError("'" + std::string(handler) +
                               "' method doesn't exist in the controller " +
                               std::string(controller_type));
        // A later entry naming the same method replaces the earlier handler: "get:A;get:B" maps
        // GET to B.
        for (std::string_view name : methods)
            map[name == "*" ? std::string("*") : upper(name)] = std::string(handler);
    }
    return map;
}

}  // namespace rookery::router
