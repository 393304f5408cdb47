/*
 * Builds the certificate manager that AutoTLS uses and answers http-01 challenge requests from it.
 * make_certificate_manager runs once at start-up: it rewrites the listen settings (Domains, the
 * certificate and key files) and turns the manager's construction failures into StartHookError.
 * answer_acme_challenge takes the manager that call returned and handles a request only while that
 * manager has a validation of the token under way.
 */
#include "rookery/app/auto_tls.hpp"

#include <stdexcept>

#include "rookery/acme/error.hpp"
#include "rookery/app/run.hpp"
#include "rookery/config/text.hpp"
#include "rookery/log/logger.hpp"

namespace rookery::app {
namespace {

constexpr std::string_view lets_encrypt = "https://acme-v02.api.letsencrypt.org/directory";
constexpr std::string_view challenge_prefix = "/.well-known/acme-challenge/";

// Host names compare without case (RFC 4343) and the handshake's SNI arrives lower-cased,
// so the names are kept in lower case.
std::vector<std::string> host_names(std::string_view list) {
    // Splits on commas and lower-cases each trimmed piece, skipping empty pieces: " A.com,
    // ,b.com," gives ["a.com", "b.com"].
    std::vector<std::string> names;
    for (;;) {
        // When no comma is left, find gives npos, so substr takes the whole remainder as the last
        // piece.
        const std::size_t comma = list.find(',');
        const std::string_view piece = config::text::trim_space(list.substr(0, comma));
        if (!piece.empty()) names.push_back(config::text::lower(piece));
        if (comma == std::string_view::npos) return names;
        list.remove_prefix(comma + 1);
    }
}

}  // namespace

std::unique_ptr<acme::Manager> make_certificate_manager(config::Settings& s,
                                                        const config::ConfigStore& conf) {
    config::ListenSettings& l = s.Listen;
    // Needs AutoTLS and at least one HTTPS listener; otherwise null, and the settings are left
    // untouched.
    if (!l.AutoTLS || !(l.EnableHTTPS || l.EnableMutualHTTPS)) return nullptr;
    // The configured list replaces Domains only when it names at least one host; an empty or blank
    // key keeps the Domains already in the settings.
    if (auto names = host_names(conf.string("AutoTLSDomains")); !names.empty())
        l.Domains = std::move(names);
    if (l.Domains.empty())
        throw StartHookError("AutoTLS: no host names to get certificates for (set AutoTLSDomains)");
    // Cleared only after the Domains check, so a throw above leaves these file settings as they
    // were.
    l.HTTPSCertFile.clear();
    l.HTTPSKeyFile.clear();

    acme::ManagerOptions o;
    o.domains = l.Domains;
    o.cache_dir = l.TLSCacheDir;
    o.client.directory_url = conf.default_string("AutoTLSDirectory", lets_encrypt);
    o.client.email = conf.string("AutoTLSEmail");
    o.client.transport.trust_ca_file = conf.string("AutoTLSTrustCaFile");
    // tls-alpn-01 is always first; http-01 is added only when the plain HTTP server is enabled.
    o.challenge_types = {std::string(acme::tls_alpn_01)};
    if (l.EnableHTTP) o.challenge_types.emplace_back(acme::http_01);
    o.info = [](std::string_view text) { log::info("%s", text); };
    o.error = [](std::string_view text) { log::error("%s", text); };
    // Only these two exception types are rewrapped with the "AutoTLS: " prefix; any other
    // exception passes through unchanged.
    try {
        return std::make_unique<acme::Manager>(std::move(o));
    } catch (const std::invalid_argument& e) {
        throw StartHookError(std::string("AutoTLS: ") + e.what());
    } catch (const acme::AcmeError& e) {
        throw StartHookError(std::string("AutoTLS: ") + e.what());
    }
}

bool answer_acme_challenge(const http::Request& request, http::ResponseWriter& writer,
                           const acme::Manager& manager) {
    if (request.method != "GET" && request.method != "HEAD") return false;
    if (!request.path.starts_with(challenge_prefix)) return false;
    // The token is the path after the prefix: "/.well-known/acme-challenge/abc" asks for "abc". An
    // unknown token gives no answer, and the request goes on to the road.
    auto key_authorization = manager.http01_answer(request.path.substr(challenge_prefix.size()));
    if (!key_authorization) return false;
    writer.header().set("Content-Type", "text/plain");
    writer.write_header(200);
    writer.write(*key_authorization);
    return true;
}

}  // namespace rookery::app
