#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rookery/context/context.hpp"

namespace rookery::xsrf {

// The XSRF protection's settings: the signing key (XSRFKey) and the token's lifetime
// in seconds (XSRFExpire; 0 keeps the token for the browser session).
struct Options {
    std::string key;
    std::int64_t expire = 0;
};

// Reports what keeps the settings from working, or nothing: an empty key (there is
// no built-in one) or a negative lifetime.
std::optional<std::string> settings_fault(std::string_view key, std::int64_t expire);

// The value of the "_xsrf" cookie for token, issued at issued (seconds since the
// epoch): "token|issued|signature", the signature being HMAC-SHA256 under key of
// "token|issued", in hex.
std::string sign(std::string_view token, std::int64_t issued, std::string_view key);

// The token in a cookie value when its signature holds and, with expire > 0, it was
// issued less than expire seconds before now.
std::optional<std::string> verify(std::string_view cookie, std::string_view key,
                                  std::int64_t expire, std::int64_t now);

// Gives the request its token: the one of its valid "_xsrf" cookie, else a new
// random one sent in a new cookie (SameSite=Lax, Secure over TLS, Max-Age from the
// lifetime). The token goes to ctx.xsrf_token and to the data map as "xsrf_token" and
// as the hidden form field "xsrfdata". Returns the token.
const std::string& give_token(context::Context& ctx, const Options& options);

// For POST, PUT, PATCH and DELETE: the token sent in the form field "_xsrf", else the
// header "X-Xsrftoken", else "X-Csrftoken", must be the request's token (or the whole
// signed cookie value holding it, as a script reads it from the cookie). None sent:
// the output status becomes 422 and the failure "422" is thrown; a wrong one: 417 and
// "417". Other methods pass. Runs after give_token().
void check(context::Context& ctx, const Options& options);

}  // namespace rookery::xsrf
