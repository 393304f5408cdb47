#include "rookery/http/request.hpp"

namespace rookery::http {

void Request::clear() {
    // clear() rather than fresh strings: the capacity stays for the next request.
    method.clear();
    target.clear();
    path.clear();
    raw_query.clear();
    proto.clear();
    version = 11;
    host.clear();
    remote_addr.clear();
    fields.clear();
    body.clear();
    keep_alive = true;
}

}  // namespace rookery::http
