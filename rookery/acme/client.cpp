/*
 * Drives a certificate order through an ACME server. obtain calls ensure_account, which fetches
 * the directory and registers the account once. It then orders, answers each authorization through
 * the responder, finalizes with a CSR and downloads the chain. Requests other than the directory
 * and nonce fetches go through signed_post, which keeps a single Replay-Nonce in nonce_ and reuses
 * the nonce each answer brings. directory_ and kid_ persist across obtain calls; poll and pause
 * repeat fetches until a status leaves its pending set.
 */
#include "rookery/acme/client.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <thread>

#include "rookery/acme/base64url.hpp"
#include "rookery/acme/certificate_files.hpp"
#include "rookery/acme/challenge.hpp"
#include "rookery/acme/error.hpp"
#include "rookery/acme/jws.hpp"

namespace rookery::acme {
namespace {

using json = nlohmann::json;

constexpr std::string_view bad_nonce = "urn:ietf:params:acme:error:badNonce";

// Parses without exceptions; text that is not JSON, or JSON that is not an object, becomes an
// AcmeError naming the URL.
json parse_body(const Reply& r, const std::string& url) {
    json body = json::parse(r.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        throw AcmeError(url + ": answer is not a JSON object");
    return body;
}

// A missing member and a member that is not a string both read as empty, so callers test a single
// case.
std::string text_member(const json& j, const char* name) {
    auto it = j.find(name);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string problem_type(const Reply& r) {
    json body = json::parse(r.body, nullptr, false);
    return body.is_object() ? text_member(body, "type") : std::string();
}

// "<status> <type>: <detail>" of a problem document (RFC 7807), or the status alone.
std::string problem_text(const Reply& r) {
    // For example, a 403 with a type and a detail gives "403 <type>: <detail>", and a body that is
    // not JSON gives "403".
    std::string text = std::to_string(r.status);
    json body = json::parse(r.body, nullptr, false);
    if (!body.is_object()) return text;
    const std::string type = text_member(body, "type"), detail = text_member(body, "detail");
    if (!type.empty()) text += " " + type;
    if (!detail.empty()) text += ": " + detail;
    return text;
}

// Returns when the status is one of statuses; otherwise throws naming the step and the URL, with
// the server's problem text.
void expect(const Reply& r, std::initializer_list<long> statuses, std::string_view step,
            const std::string& url) {
    for (long s : statuses)
        if (r.status == s) return;
    throw AcmeError(std::string(step) + " " + url + ": " + problem_text(r));
}

std::string need_text(const json& j, const char* name, std::string_view step) {
    std::string v = text_member(j, name);
    // An empty value counts as missing.
    if (v.empty()) throw AcmeError(std::string(step) + ": answer has no \"" + name + "\"");
    return v;
}

}  // namespace

// transport_ is built from options_.transport, which is already moved in because options_ is
// declared before transport_.
Client::Client(ClientOptions options, Key account_key)
    : options_(std::move(options)),
      account_key_(std::move(account_key)),
      transport_(options_.transport) {
    // With the default, pause sleeps the full delay and never reports a stop.
    if (!options_.wait)
        options_.wait = [](std::chrono::milliseconds d) {
            std::this_thread::sleep_for(d);
            return true;
        };
}

void Client::ensure_account() {
    // An empty new_order marks a directory not yet fetched. A directory lacking any of the three
    // URLs throws before directory_ is assigned, so the next call fetches it again.
    if (directory_.new_order.empty()) {
        const std::string& url = options_.directory_url;
        Reply r = transport_.get(url);
        expect(r, {200}, "directory", url);
        json dir = parse_body(r, url);
        directory_ = {need_text(dir, "newNonce", "directory"),
                      need_text(dir, "newAccount", "directory"),
                      need_text(dir, "newOrder", "directory")};
    }
    // With kid_ empty, the new-account POST is signed with the whole jwk; the server answers with
    // the account URL for this key, whether the account is new (201) or existing (200).
    if (!kid_.empty()) return;
    // The terms of service are accepted without asking: the deployment asked for
    // certificates from this directory by switching AutoTLS on.
    json account = {{"termsOfServiceAgreed", true}};
    if (!options_.email.empty()) {
        const std::string& e = options_.email;
        account["contact"] = json::array({e.starts_with("mailto:") ? e : "mailto:" + e});
    }
    Reply r = signed_post(directory_.new_account, account.dump());
    expect(r, {200, 201}, "new account", directory_.new_account);
    if (r.location.empty()) throw AcmeError("new account: answer has no Location");
    // The account URL becomes the kid of every later request.
    kid_ = r.location;
}

Reply Client::signed_post(const std::string& url, std::string_view payload,
                          std::string_view accept) {
    for (int attempt = 1;; ++attempt) {
        if (nonce_.empty()) {
            Reply n = transport_.head(directory_.new_nonce);
            expect(n, {200, 204}, "new nonce", directory_.new_nonce);
            if (n.replay_nonce.empty()) throw AcmeError("new nonce: answer has no Replay-Nonce");
            nonce_ = n.replay_nonce;
        }
        // The nonce is taken out before the POST, so it is never sent twice. If post throws,
        // nonce_ stays empty and the next request fetches a fresh one.
        const std::string nonce = std::exchange(nonce_, std::string());
        Reply r = transport_.post(url, jws(account_key_.get(), kid_, nonce, url, payload), accept);
        // The nonce of every answer, including an error's, is kept for the next request; an answer
        // without one leaves nonce_ empty.
        nonce_ = r.replay_nonce;
        // A server may refuse any nonce (RFC 8555 section 6.5); the refusal brings a
        // fresh one, so a few more tries are the protocol's own remedy.
        if (r.status == 400 && problem_type(r) == bad_nonce && attempt < 10) continue;
        // At most ten POSTs go out; a tenth badNonce answer is returned like any other.
        return r;
    }
}

void Client::pause(const Reply& reply) {
    // The default is half a second. Retry-After counts only as whole seconds of at most five
    // digits, so an HTTP date is ignored, and the delay is then held to 0.1–10 s: "120" waits 10
    // s, "0" waits 100 ms.
    auto delay = std::chrono::milliseconds(500);
    if (!reply.retry_after.empty() &&
        reply.retry_after.find_first_not_of("0123456789") == std::string::npos &&
        reply.retry_after.size() < 6)
        delay = std::chrono::seconds(std::stol(reply.retry_after));
    // A far Retry-After would outlast the validation time-out anyway.
    delay = std::clamp(delay, std::chrono::milliseconds(100), std::chrono::milliseconds(10000));
    // A wait that returns false ends the whole attempt with AcmeError "stopped".
    if (!options_.wait(delay)) throw AcmeError("stopped");
}

std::string Client::poll(const std::string& url, std::string_view what,
                         std::initializer_list<std::string_view> pending) {
    // One deadline for the whole poll, on the steady clock so that changes to the system time do
    // not move it.
    const auto deadline = std::chrono::steady_clock::now() + options_.validation_timeout;
    for (;;) {
        Reply r = signed_post(url, "");
        expect(r, {200}, what, url);
        json body = parse_body(r, url);
        std::string status = text_member(body, "status");
        // Any status outside pending ends the poll, including "invalid" or an empty status; the
        // caller judges the body.
        if (std::find(pending.begin(), pending.end(), status) == pending.end()) return r.body;
        // The deadline is checked only after a fetch, so the last answer is always seen before
        // giving up.
        if (std::chrono::steady_clock::now() >= deadline)
            throw AcmeError(std::string(what) + " " + url + ": still " + status + " after " +
                            std::to_string(options_.validation_timeout.count()) + "s");
        pause(r);
    }
}

std::string Client::authorize(const std::string& authz_url, std::string_view host,
                              std::string_view type, ChallengeResponder& responder) {
    Reply r = signed_post(authz_url, "");
    expect(r, {200}, "authorization", authz_url);
    json authz = parse_body(r, authz_url);
    const std::string status = text_member(authz, "status");
    if (status == "valid") return status;
    // Any status other than valid or pending, such as "invalid", fails at once.
    if (status != "pending") throw AcmeError("authorization " + authz_url + ": " + status);

    std::string challenge_url, token;
    // When several challenges have the wanted type, the last one listed is used.
    if (auto it = authz.find("challenges"); it != authz.end() && it->is_array())
        for (const json& c : *it)
            if (c.is_object() && text_member(c, "type") == type) {
                challenge_url = text_member(c, "url");
                token = text_member(c, "token");
            }
    if (challenge_url.empty())
        throw AcmeError("authorization " + authz_url + ": no " + std::string(type) + " challenge");
    if (!is_token(token))
        throw AcmeError("authorization " + authz_url + ": challenge token is not base64url");

    responder.present(type, host, token, key_authorization(token, account_key_.get()));
    // The destructor withdraws the challenge on every way out of authorize after present has
    // returned, whether by return or by throw.
    struct Withdraw {
        ChallengeResponder& r;
        std::string_view type, host, token;
        ~Withdraw() { r.withdraw(type, host, token); }
    } withdraw{responder, type, host, token};

    // The payload "{}" asks the server to start validating; an empty payload would be a
    // POST-as-GET.
    Reply answer = signed_post(challenge_url, "{}");
    expect(answer, {200}, "challenge", challenge_url);
    // Polls the authorization, not the challenge, until it leaves pending.
    json done = json::parse(poll(authz_url, "authorization", {"pending"}));
    const std::string result = text_member(done, "status");
    if (result == "valid") return result;
    std::string detail;
    // The error of the challenge with the chosen type, when the server gave one, goes into the
    // message.
    if (auto it = done.find("challenges"); it != done.end() && it->is_array())
        for (const json& c : *it)
            if (c.is_object() && text_member(c, "type") == type && c.contains("error") &&
                c["error"].is_object())
                detail = text_member(c["error"], "type") + ": " + text_member(c["error"], "detail");
    throw AcmeError(std::string(type) + " challenge for " + std::string(host) + " " + result +
                    (detail.empty() ? std::string() : ": " + detail));
}

tls::Certificate Client::obtain(std::string_view host, std::string_view challenge_type,
                                ChallengeResponder& responder) {
    ensure_account();
    json order_request = {{"identifiers", json::array({{{"type", "dns"}, {"value", host}}})}};
    Reply r = signed_post(directory_.new_order, order_request.dump());
    expect(r, {201}, "new order", directory_.new_order);
    if (r.location.empty()) throw AcmeError("new order: answer has no Location");
    const std::string order_url = r.location;
    json order = parse_body(r, order_url);
    const std::string finalize_url = need_text(order, "finalize", "new order");
    // Authorizations are answered one after another; entries that are not strings are skipped, and
    // the first failure throws out of obtain.
    if (auto it = order.find("authorizations"); it != order.end() && it->is_array()) {
        for (const json& a : *it)
            if (a.is_string()) authorize(a.get<std::string>(), host, challenge_type, responder);
    }

    // A fresh certificate key for every order; the account key only signs requests.
    Key key = new_p256_key();
    json csr = {{"csr", base64url(make_csr(host, key.get()))}};
    // The order turns ready once its authorizations are valid; a server may still be
    // catching up when the last one was seen valid.
    json ready = json::parse(poll(order_url, "order", {"pending"}));
    // Any status other than ready, such as "invalid", fails the order.
    if (text_member(ready, "status") != "ready")
        throw AcmeError("order " + order_url + ": " + text_member(ready, "status"));
    Reply fin = signed_post(finalize_url, csr.dump());
    expect(fin, {200}, "finalize", finalize_url);
    // After finalize, the order passes through processing to valid; ready is waited out too, for a
    // server that has not yet started on it.
    json issued = json::parse(poll(order_url, "order", {"ready", "processing"}));
    if (text_member(issued, "status") != "valid")
        throw AcmeError("order " + order_url + ": " + text_member(issued, "status"));
    const std::string cert_url = need_text(issued, "certificate", "order");

    Reply chain = signed_post(cert_url, "", "application/pem-certificate-chain");
    expect(chain, {200}, "certificate", cert_url);
    // The key goes back to PEM so that parse_certificate can pair it with the chain and check that
    // it belongs to the leaf.
    auto cert = parse_certificate(private_key_pem(key.get()), chain.body);
    if (!cert) throw AcmeError("certificate " + cert_url + ": not a PEM chain for the ordered key");
    if (!names_host(cert->leaf.get(), host))
        throw AcmeError("certificate " + cert_url + ": does not name " + std::string(host));
    return std::move(*cert);
}

}  // namespace rookery::acme
