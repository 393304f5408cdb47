#pragma once
#include <memory>

#include "rookery/acme/manager.hpp"
#include "rookery/config/config_store.hpp"
#include "rookery/config/settings.hpp"
#include "rookery/http/request.hpp"
#include "rookery/http/response_writer.hpp"

namespace rookery::app {

// The certificate manager of "AutoTLS", for an HTTPS server: nothing when AutoTLS is off
// or no HTTPS server is switched on. Reads the configuration file's keys of ours,
// only then: "AutoTLSDomains" (comma-separated host names; when not empty it fills
// "Domains"), "AutoTLSDirectory" (the ACME directory; default Let's Encrypt's production
// directory), "AutoTLSTrustCaFile" (extra PEM roots for that server's HTTPS) and
// "AutoTLSEmail" (the account's contact). Empties "HTTPSCertFile" and "HTTPSKeyFile".
// Challenges are tls-alpn-01 on the HTTPS listener, then http-01 when HTTP serves too.
// The manager is not started. Throws StartHookError when Domains is empty or holds a
// name that is no host name, or the cache directory "TLSCacheDir" cannot be made.
std::unique_ptr<acme::Manager> make_certificate_manager(config::Settings& settings,
                                                        const config::ConfigStore& conf);

// Answers GET and HEAD /.well-known/acme-challenge/<token> while the manager has an
// http-01 validation of that token under way: 200, text/plain, the key authorization.
// Reports whether it answered; every other request is left to the request road.
bool answer_acme_challenge(const http::Request& request, http::ResponseWriter& writer,
                           const acme::Manager& manager);

}  // namespace rookery::app
