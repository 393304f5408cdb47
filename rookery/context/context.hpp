#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "rookery/context/data_map.hpp"
#include "rookery/context/form.hpp"
#include "rookery/context/route_params.hpp"
#include "rookery/http/request.hpp"
#include "rookery/http/response_writer.hpp"
#include "rookery/session/store.hpp"

namespace rookery::context {

// Everything one request carries along the request road: the request, the response
// writer, route parameters, the data map, the form, the body copy and the output
// status. Contexts are pooled: reset() prepares one for the next request and keeps
// the capacity of its lists. Used by one request, on one task, at a time.
class Context {
public:
    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    void reset(http::Request& request, http::ResponseWriter& writer);

    http::Request& request() { return *request_; }
    const http::Request& request() const { return *request_; }
    http::ResponseWriter& writer() { return *writer_; }

    RouteParams& params() { return params_; }

    // The data map, emptied for every request.
    DataMap& data() { return data_; }

    // The form. For GET and HEAD the first call decodes the URL query alone; for
    // other methods the request road has already decoded the body (parse_form).
    Form& form();

    // Decodes the URL query and the body into the form (request road, step "parse the
    // form"): URL-encoded bodies of POST, PUT and PATCH (at most 10 MiB unless the body
    // was copied) before the query's values, multipart bodies after them. A malformed
    // body adds nothing and is otherwise ignored.
    void parse_form(std::int64_t max_memory);

    // The request parameter lookup: a non-empty route parameter of that name, else the
    // first form value of that name, else empty text.
    std::string_view param(std::string_view name);

    // Drops what the request left that can be large (form values and files, spooled
    // files removed from disk, the body copy) while the rest keeps its room: called as
    // the context goes back to the pool, so that an idle context holds nothing of a
    // big request until its next one.
    void drop_request_data();

    // The copy of the request body when "CopyRequestBody" made one.
    std::optional<std::string>& body_copy() { return body_copy_; }

    // The status the road writes at its end when nothing else did; 0 for none.
    int output_status = 0;
    // Whether a body written through the output part may be compressed.
    bool gzip = false;
    // The request's XSRF token, given by dispatch when "EnableXSRF" is on.
    std::string xsrf_token;
    // The request's session, started by the request road when "SessionOn" is on and
    // kept by it when the request ends; null otherwise.
    std::unique_ptr<session::Store> session;
    // Stored by the road when it ends.
    std::chrono::nanoseconds elapsed{0};

private:
    http::Request* request_ = nullptr;
    http::ResponseWriter* writer_ = nullptr;
    RouteParams params_;
    DataMap data_;
    Form form_;
    bool form_decoded_ = false;
    std::optional<std::string> body_copy_;
};

}  // namespace rookery::context
