#pragma once
#include <string>
#include <string_view>

#include "rookery/admin/pages.hpp"
#include "rookery/http/request.hpp"
#include "rookery/http/response_writer.hpp"
#include "rookery/http/server.hpp"

namespace rookery::admin {

// The administration server's address: host, then ":" and the port unless it is 0.
std::string admin_address(std::string_view host, long long port);

// Answers one request of the administration server: GET and HEAD of the pages, with
// "?format=json" for the JSON form; 404 for any other path, 405 for any other method.
// The pages are read-only, so nothing but reading is served.
void answer(const Pages& pages, const http::Request& req, http::ResponseWriter& w);

// Logs "Admin server Running on <address>", then serves the pages on address with one
// worker thread until listening or serving fails; then logs the critical line
// "Admin ListenAndServe: ", the failure's text and pid, and returns. error_log takes
// the server's own reports. Meant for a background thread of its own.
void serve(const std::string& address, const Pages& pages, long pid, http::ErrorLog error_log);

}  // namespace rookery::admin
