#pragma once
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace rookery::router {

// Which handler serves which HTTP method, parsed from a text such as
// "get,post:Serve;*:Any". Keys are upper-case served method names or "*".
using MethodMap = std::map<std::string, std::string, std::less<>>;

// A method mapping that cannot be registered; what() is the text start-up prints.
class MappingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses a method mapping for the controller type controller_type, whose handlers
// has_handler recognises by exact name. Throws MappingError naming the fault; it runs
// only during start-up, where that ends the process.
MethodMap parse_method_mapping(std::string_view text, std::string_view controller_type,
                               const std::function<bool(std::string_view)>& has_handler);

}  // namespace rookery::router
