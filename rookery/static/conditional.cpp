/*
 * Evaluates the conditional request fields of a static file against its entity tag and
 * modification time. Each field helper returns none when its field is absent or unusable, else
 * holds or fails. check_preconditions combines them so that If-Match takes precedence over
 * If-Unmodified-Since and If-None-Match over If-Modified-Since. Tag lists go through take_etag and
 * walk_tags; dates go through parse_http_date and are compared in whole seconds via unix_seconds.
 */
#include "rookery/static/conditional.hpp"

#include "rookery/static/http_time.hpp"

namespace rookery::static_files {

namespace {

enum class Verdict { none, holds, fails };

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Takes one entity tag (W/"x" or "x", RFC 7232 section 2.3) off the front of s;
// returns it, or empty text when s does not start with one.
std::string_view take_etag(std::string_view& s) {
    s = trim(s);
    const std::size_t start = s.starts_with("W/") ? 2 : 0;
    if (s.size() < start + 2 || s[start] != '"') return {};
    for (std::size_t i = start + 1; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"') {
            const auto tag = s.substr(0, i + 1);
            s.remove_prefix(i + 1);
            return tag;
        }
        // Inside the quotes only "!", 0x23 to 0x7E and bytes from 0x80 on are allowed, which
        // leaves out space and control bytes; any other ends parsing with no tag.
        if (!(c == 0x21 || (c >= 0x23 && c <= 0x7E) || c >= 0x80)) return {};
    }
    return {};
}

std::string_view opaque(std::string_view tag) {
    return tag.starts_with("W/") ? tag.substr(2) : tag;
}

// A weak tag never matches strongly: W/"x" against W/"x" fails because the first character must be
// a quote.
bool strong_match(std::string_view a, std::string_view b) {
    return a == b && !a.empty() && a.front() == '"';
}

// Weak comparison ignores the W/ prefix, so W/"x" matches "x".
bool weak_match(std::string_view a, std::string_view b) {
    return !a.empty() && opaque(a) == opaque(b);
}

// Walks a list of entity tags; star_or_match is the verdict of "*" or a matching tag.
template <typename Match>
Verdict walk_tags(std::string_view list, Verdict star_or_match, Match match) {
    const Verdict otherwise = star_or_match == Verdict::holds ? Verdict::fails : Verdict::holds;
    for (;;) {
        list = trim(list);
        if (list.empty()) break;
        if (list.front() == ',') {
            list.remove_prefix(1);
            continue;
        }
        if (list.front() == '*') return star_or_match;
        const auto tag = take_etag(list);
        // Text that is not a tag ends the walk, so later tags are not examined and the list counts
        // as unmatched.
        if (tag.empty()) break;
        if (match(tag)) return star_or_match;
    }
    return otherwise;
}

Verdict if_match(const http::Fields& request, const Validators& v) {
    const auto list = request.get("If-Match");
    if (list.empty()) return Verdict::none;
    return walk_tags(list, Verdict::holds,
                     [&](std::string_view tag) { return strong_match(tag, v.etag); });
}

Verdict if_none_match(const http::Fields& request, const Validators& v) {
    const auto list = request.get("If-None-Match");
    if (list.empty()) return Verdict::none;
    return walk_tags(list, Verdict::fails,
                     [&](std::string_view tag) { return weak_match(tag, v.etag); });
}

Verdict if_unmodified_since(const http::Fields& request, std::int64_t mtime_ns) {
    const auto text = request.get("If-Unmodified-Since");
    if (text.empty() || mtime_ns == 0) return Verdict::none;
    const auto date = parse_http_date(text);
    if (!date) return Verdict::none;
    // A file changed at 10.7 s counts as 10 s, so a client date of 10 s still holds.
    return unix_seconds(mtime_ns) <= *date ? Verdict::holds : Verdict::fails;
}

Verdict if_modified_since(std::string_view method, const http::Fields& request,
                          std::int64_t mtime_ns) {
    if (method != "GET" && method != "HEAD") return Verdict::none;
    const auto text = request.get("If-Modified-Since");
    if (text.empty() || mtime_ns == 0) return Verdict::none;
    const auto date = parse_http_date(text);
    if (!date) return Verdict::none;
    return unix_seconds(mtime_ns) <= *date ? Verdict::fails : Verdict::holds;
}

}  // namespace

std::int64_t unix_seconds(std::int64_t mtime_ns) {
    constexpr std::int64_t per_second = 1'000'000'000;
    // Rounds toward negative infinity: -1 ns gives -1 s, not 0, and 1.5 s gives 1 s.
    return mtime_ns >= 0 ? mtime_ns / per_second : -((-mtime_ns + per_second - 1) / per_second);
}

Precondition check_preconditions(std::string_view method, const http::Fields& request,
                                 const Validators& v) {
    // RFC 7232 section 6: If-Unmodified-Since counts only without If-Match, and
    // If-Modified-Since only without If-None-Match.
    auto verdict = if_match(request, v);
    if (verdict == Verdict::none) verdict = if_unmodified_since(request, v.mtime_ns);
    if (verdict == Verdict::fails) return Precondition::failed;
    switch (if_none_match(request, v)) {
        case Verdict::fails:
            // A matching If-None-Match gives 304 for GET and HEAD but 412 for other methods.
            return method == "GET" || method == "HEAD" ? Precondition::not_modified
                                                       : Precondition::failed;
        case Verdict::none:
            if (if_modified_since(method, request, v.mtime_ns) == Verdict::fails)
                return Precondition::not_modified;
            break;
        case Verdict::holds:
            break;
    }
    return Precondition::proceed;
}

bool is_not_modified_since(std::string_view method, const http::Fields& request,
                           std::int64_t mtime_ns) {
    return if_modified_since(method, request, mtime_ns) == Verdict::fails;
}

bool is_range_allowed(std::string_view method, const http::Fields& request, const Validators& v) {
    // If-Range is read only for GET and HEAD; for other methods it never refuses a range.
    if (method != "GET" && method != "HEAD") return true;
    const auto text = request.get("If-Range");
    if (text.empty()) return true;
    std::string_view rest = text;
    // A field that starts with a tag is judged by the tag alone, and a weak tag never matches
    // here.
    if (const auto tag = take_etag(rest); !tag.empty()) return strong_match(tag, v.etag);
    // Without a known modification time a date cannot match, so the range is refused.
    if (v.mtime_ns == 0) return false;
    const auto date = parse_http_date(text);
    return date && *date == unix_seconds(v.mtime_ns);
}

}  // namespace rookery::static_files
