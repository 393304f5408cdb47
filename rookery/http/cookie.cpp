/*
 * Reads cookies out of a request's Cookie fields and writes Set-Cookie fields into a response.
 * cookie_value walks each Cookie field pair by pair, and set_cookie first drops any earlier
 * Set-Cookie for the same name, then appends the text built by format_set_cookie.
 */
#include "rookery/http/cookie.hpp"

#include <vector>

#include "rookery/config/text.hpp"

namespace rookery::http {
namespace {

// Reports whether a Set-Cookie field value sets the cookie called name.
bool sets_cookie(std::string_view field_value, std::string_view name) {
    // Matches "name=" at the start: for name "sid", "sid=ab; Path=/" matches, but "sidx=1" and a
    // bare "sid" do not.
    return field_value.size() > name.size() && field_value.compare(0, name.size(), name) == 0 &&
           field_value[name.size()] == '=';
}

}  // namespace

std::string_view cookie_value(const Fields& request_fields, std::string_view name) {
    for (const Field& f : request_fields) {
        if (!iequals(f.name, "Cookie")) continue;
        std::string_view rest = f.value;
        while (!rest.empty()) {
            const std::size_t semi = rest.find(';');
            std::string_view pair = config::text::trim_space(rest.substr(0, semi));
            // With no ';' left, rest becomes empty and the loop ends after this pair.
            rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
            const std::size_t eq = pair.find('=');
            if (eq == std::string_view::npos ||
                config::text::trim_space(pair.substr(0, eq)) != name)
                continue;
            std::string_view value = config::text::trim_space(pair.substr(eq + 1));
            // A quoted value such as "\"abc\"" comes back as abc; a lone quote character is kept
            // as it is.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

std::string format_set_cookie(const SetCookie& c) {
    std::string out;
    out.reserve(c.name.size() + c.value.size() + 64);
    out.append(c.name).append("=").append(c.value);
    if (!c.path.empty()) out.append("; Path=").append(c.path);
    // A max_age of 0 or below writes no Max-Age attribute.
    if (c.max_age > 0) out.append("; Max-Age=").append(std::to_string(c.max_age));
    if (!c.domain.empty()) out.append("; Domain=").append(c.domain);
    if (c.http_only) out.append("; HttpOnly");
    if (c.secure) out.append("; Secure");
    if (!c.same_site.empty()) out.append("; SameSite=").append(c.same_site);
    return out;
}

void set_cookie(Fields& response_fields, const SetCookie& cookie) {
    std::vector<std::string> kept;
    bool replaced = false;
    // values() returns views into response_fields, so each kept value is copied into a std::string
    // before erase and add reuse those slots and overwrite the viewed text.
    for (std::string_view v : response_fields.values("Set-Cookie")) {
        if (sets_cookie(v, cookie.name))
            replaced = true;
        else
            kept.emplace_back(v);
    }
    // When nothing matched, the existing fields stay in place and the new cookie is only appended.
    if (replaced) {
        response_fields.erase("Set-Cookie");
        for (const std::string& v : kept) response_fields.add("Set-Cookie", v);
    }
    response_fields.add("Set-Cookie", format_set_cookie(cookie));
}

}  // namespace rookery::http
