#pragma once
#include <memory>

#include "rookery/session/provider.hpp"

namespace rookery::session {

// Sessions kept whole by the client ("cookie"): the id, the time of last use and the
// values, encrypted and authenticated with AES-256-GCM under the key that the
// provider configuration gives as {"securityKey": "<64 hex digits>"}, and bound to
// the cookie's name. The server keeps nothing, so nothing is swept; a cookie that was
// changed, sealed under another key or unused for max_lifetime gives a new, empty
// session. Browsers keep cookies of up to about 4 KiB: the values must stay small.
// Throws SessionError when the configuration holds no valid key: there is no
// built-in one.
std::unique_ptr<Provider> make_cookie_provider(const ProviderOptions& options);

}  // namespace rookery::session
