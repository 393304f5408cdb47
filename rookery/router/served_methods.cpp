#include "rookery/router/served_methods.hpp"

#include <algorithm>

namespace rookery::router {

bool is_served_method(std::string_view method) {
    return std::find(served_methods.begin(), served_methods.end(), method) !=
           served_methods.end();
}

}  // namespace rookery::router
