#pragma once
#include <string>

#include "rookery/fcgi/record.hpp"
#include "rookery/http/request.hpp"

namespace rookery::fcgi {

// Fills request from a FastCGI request's CGI variables and its standard input, so
// that the road sees what the HTTP server would have parsed: REQUEST_METHOD,
// REQUEST_URI (else SCRIPT_NAME, PATH_INFO and QUERY_STRING) as the target with its
// decoded path and query, SERVER_PROTOCOL, every HTTP_* variable as a header field
// ("HTTP_ACCEPT_ENCODING" -> "Accept-Encoding"), CONTENT_TYPE and CONTENT_LENGTH as
// fields, REMOTE_ADDR and REMOTE_PORT as the remote address ("[::1]:5000" for IPv6),
// HTTPS "on" as the TLS flag. The body is swapped in from body (which gets the
// request's old one, so that its room is used again); one longer than CONTENT_LENGTH
// is cut to it.
// Returns false, with request in an unspecified state, when the variables cannot
// make a request: no REQUEST_METHOD, or a target that is not a request target.
bool request_from_params(const Pairs& params, std::string& body, http::Request& request);

}  // namespace rookery::fcgi
