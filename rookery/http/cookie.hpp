#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "rookery/http/fields.hpp"

namespace rookery::http {

// Returns the value of the first cookie named name in the request's Cookie fields
// (RFC 6265 section 5.4: "a=1; b=2"; a value in double quotes loses them), or empty
// text when there is none. Names compare exactly.
std::string_view cookie_value(const Fields& request_fields, std::string_view name);

// One Set-Cookie field (RFC 6265 section 4.1). The value must already be made of
// cookie-octets; the callers hand out hex and base64url texts only.
struct SetCookie {
    std::string_view name;
    std::string_view value;
    std::string_view path = "/";
    std::string_view domain;   // empty: no Domain attribute (host-only cookie)
    std::int64_t max_age = 0;  // seconds; 0: none, so the cookie ends with the browser session
    bool http_only = false;
    bool secure = false;
    std::string_view same_site;  // "Lax", "Strict", "None"; empty: no attribute
};

// The field value: "name=value; Path=/; Max-Age=60; Domain=d; HttpOnly; Secure; SameSite=Lax".
std::string format_set_cookie(const SetCookie& cookie);

// Adds the cookie to the answer's fields, replacing an earlier Set-Cookie of the same
// name made during this request, so that a value set twice goes out once.
void set_cookie(Fields& response_fields, const SetCookie& cookie);

}  // namespace rookery::http
