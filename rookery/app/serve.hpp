#pragma once
#include "rookery/app/app.hpp"
#include "rookery/http/request.hpp"
#include "rookery/http/response_writer.hpp"

namespace rookery::app {

// The request road: everything the framework does with one request, from taking a
// context out of the pool to giving it back. Runs on the connection's thread. Throws
// only when "RecoverPanic" is off and the handling failed, so that the server closes
// the connection.
void serve(http::Request& request, http::ResponseWriter& writer, App& app);

}  // namespace rookery::app
