#include "rookery/router/served_methods.hpp"

namespace rookery::router {

int served_method_index(std::string_view method) {
    // Every request asks this once: compare only the names of the same length.
    for (std::size_t i = 0; i < served_methods.size(); ++i)
        if (served_methods[i].size() == method.size() && served_methods[i] == method)
            return static_cast<int>(i);
    return -1;
}

}  // namespace rookery::router
