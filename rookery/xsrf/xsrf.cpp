/*
 * Issues and checks per-request XSRF tokens. give_token takes the token from a valid signed
 * "_xsrf" cookie or mints a random one and sends it in a new cookie, then places it on the context
 * and in the template data. check, which needs give_token to have run first, compares what a
 * state-changing request sent with that token. sign and verify define the cookie format
 * "token|issued|mac", shared by both paths. settings_fault reports a key or lifetime the others
 * cannot work with.
 */
#include "rookery/xsrf/xsrf.hpp"

#include <chrono>

#include "rookery/errors/failure.hpp"
#include "rookery/http/cookie.hpp"
#include "rookery/session/crypto.hpp"
#include "rookery/session/random.hpp"
#include "rookery/value/value.hpp"

namespace rookery::xsrf {
namespace {

constexpr std::string_view cookie_name = "_xsrf";

// A token has the form of a session id: 128 bits of the operating system's random
// source in hex. A failing source fails the request rather than hand out a guessable
// token.
std::string new_token() { return session::new_id(); }
bool is_token(std::string_view text) { return session::is_id(text); }

bool same(std::string_view a, std::string_view b) {
    return session::crypto::equal_in_constant_time(a, b);
}

std::optional<std::int64_t> parse_seconds(std::string_view text) {
    // At most 18 digits, so v stays below 10^18 and v * 10 + 9 never leaves the int64 range (about
    // 9.22e18); a sign, space or any other non-digit gives nothing.
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Records the status on the context before throwing, so it outlives the exception; the failure's
// text is the number, e.g. 417 gives "417".
[[noreturn]] void refuse(context::Context& ctx, int status) {
    ctx.output_status = status;
    throw errors::Failure(std::to_string(status));
}

}  // namespace

std::optional<std::string> settings_fault(std::string_view key, std::int64_t expire) {
    if (key.empty())
        return "EnableXSRF: XSRFKey is empty; XSRF tokens are signed with a key the deployment "
               "sets, there is no built-in one";
    // Zero is accepted; verify then skips its age test.
    if (expire < 0) return "EnableXSRF: XSRFExpire must be 0 or a positive number of seconds";
    return std::nullopt;
}

std::string sign(std::string_view token, std::int64_t issued, std::string_view key) {
    std::string out;
    // Room for the token, two separators, up to 20 characters of issued, and the 64 hex digits of
    // the 32-byte HMAC-SHA256.
    out.reserve(token.size() + 24 + 64);
    out.append(token).append("|").append(std::to_string(issued));
    // The MAC covers exactly "token|issued", taken before the second separator is appended.
    const auto mac = session::crypto::hmac_sha256(key, out);
    out.append("|").append(session::hex(mac.data(), mac.size()));
    return out;
}

std::optional<std::string> verify(std::string_view cookie, std::string_view key,
                                  std::int64_t expire, std::int64_t now) {
    // Splits at the first two separators: "t|1700|m" gives first 1 and second 6, token "t" and
    // issued "1700"; the rest is judged only by the signature comparison below.
    const std::size_t first = cookie.find('|');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = cookie.find('|', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const std::string_view token = cookie.substr(0, first);
    const auto issued = parse_seconds(cookie.substr(first + 1, second - first - 1));
    if (!is_token(token) || !issued) return std::nullopt;
    // Re-signs token and issued with key and compares the result with the whole cookie, so a
    // changed token, time or signature, or any extra text, fails.
    if (!same(sign(token, *issued, key), cookie)) return std::nullopt;
    // With expire 3600 and issued 1000, now 4599 passes and now 4600 fails.
    if (expire > 0 && now - *issued >= expire) return std::nullopt;
    return std::string(token);
}

const std::string& give_token(context::Context& ctx, const Options& options) {
    const std::int64_t now = now_seconds();
    const std::string_view sent = http::cookie_value(ctx.request().fields, cookie_name);
    // A valid cookie is reused and no new one is sent, so its issued time, and with it the expiry,
    // stays that of the first issue.
    if (auto token = verify(sent, options.key, options.expire, now)) {
        ctx.xsrf_token = std::move(*token);
    } else {
        // The new token is signed with the current time, which starts its lifetime.
        ctx.xsrf_token = new_token();
        const std::string value = sign(ctx.xsrf_token, now, options.key);
        http::SetCookie cookie;
        cookie.name = cookie_name;
        cookie.value = value;
        cookie.max_age = options.expire;
        // Secure only when the request itself came over TLS.
        cookie.secure = ctx.request().is_tls;
        cookie.same_site = "Lax";
        http::set_cookie(ctx.writer().header(), cookie);
    }
    ctx.data().set("xsrf_token", value::Value(ctx.xsrf_token));
    // The token is hex, so it needs no escaping inside the attribute.
    ctx.data().set("xsrfdata", value::Value::html("<input type=\"hidden\" name=\"_xsrf\" value=\"" +
                                                  ctx.xsrf_token + "\"/>"));
    return ctx.xsrf_token;
}

void check(context::Context& ctx, const Options& options) {
    const std::string_view method = ctx.request().method;
    // Every other method, GET and HEAD included, passes without a token.
    if (method != "POST" && method != "PUT" && method != "PATCH" && method != "DELETE") return;
    std::string_view sent;
    // An empty form field counts as none and falls through to the headers.
    if (const std::string* field = ctx.form().first("_xsrf")) sent = *field;
    if (sent.empty()) sent = ctx.request().fields.get("X-Xsrftoken");
    if (sent.empty()) sent = ctx.request().fields.get("X-Csrftoken");
    if (sent.empty()) refuse(ctx, 422);
    // The bare token, as the hidden field "xsrfdata" carries it.
    if (same(sent, ctx.xsrf_token)) return;
    // A script that reads the cookie sends its whole value.
    if (auto token = verify(sent, options.key, options.expire, now_seconds());
        token && same(*token, ctx.xsrf_token))
        return;
    refuse(ctx, 417);
}

}  // namespace rookery::xsrf
