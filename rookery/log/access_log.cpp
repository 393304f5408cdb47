/*
 * Formats one request's access record as an Apache-like line or a JSON object, and hands it,
 * trimmed, to the logger without a tag. On each call, access() first checks the AccessLogs switch,
 * then the static filter unless EnableStaticLogs is on, then AccessLogsFormat to pick the form.
 * Both forms read the time through local_time, which splits a clock moment into local calendar
 * fields, a nanosecond fraction and the zone offset. A missing request time prints a fixed zero
 * time instead. The body size is written as 0 in both forms.
 */
#include "rookery/log/access_log.hpp"

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "rookery/config/settings.hpp"
#include "rookery/config/text.hpp"
#include "rookery/log/logger.hpp"
#include "rookery/platform/local_time.hpp"

namespace rookery::log {
namespace {

constexpr std::string_view month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct LocalTime {
    std::tm tm{};
    long nanos = 0;
    long offset_seconds = 0;
};

LocalTime local_time(std::chrono::system_clock::time_point moment) {
    using namespace std::chrono;
    const auto since = duration_cast<nanoseconds>(moment.time_since_epoch());
    auto secs = duration_cast<seconds>(since);
    // duration_cast truncates toward zero, so for a moment before the epoch secs can lie above
    // since; stepping back one second keeps nanos in 0..999999999. For example, -1.5 s truncates
    // to -1 s, becomes -2 s, and leaves 500000000 ns.
    if (secs > since) secs -= seconds(1);
    LocalTime t;
    t.nanos = static_cast<long>((since - secs).count());
    const std::time_t when = static_cast<std::time_t>(secs.count());
    const platform::LocalTime local = platform::local_time(when);
    t.tm = local.tm;
    t.offset_seconds = local.offset_seconds;
    return t;
}

// "16/Dec/2026 01:05:00": a 12-hour clock without an AM or PM marker.
std::string apache_time(const std::optional<std::chrono::system_clock::time_point>& moment) {
    if (!moment) return "01/Jan/0001 12:00:00";
    const auto t = local_time(*moment);
    // Hours 0 and 12 both print as 12, and 13 prints as 01.
    const int hour = t.tm.tm_hour % 12 == 0 ? 12 : t.tm.tm_hour % 12;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02d/%s/%04d %02d:%02d:%02d", t.tm.tm_mday,
                  month_names[t.tm.tm_mon].data(), t.tm.tm_year + 1900, hour, t.tm.tm_min,
                  t.tm.tm_sec);
    return buffer;
}

// RFC 3339 with up to nine fraction digits, trailing zeros dropped, and the
// local offset ("Z" for UTC).
std::string rfc3339_time(const std::optional<std::chrono::system_clock::time_point>& moment) {
    if (!moment) return "0001-01-01T00:00:00Z";
    const auto t = local_time(*moment);
    char buffer[96];
    int n =
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", t.tm.tm_year + 1900,
                      t.tm.tm_mon + 1, t.tm.tm_mday, t.tm.tm_hour, t.tm.tm_min, t.tm.tm_sec);
    // n is the length snprintf wrote for the fixed-width fields.
    std::string out(buffer, static_cast<std::size_t>(n));
    if (t.nanos != 0) {
        // Prints nine zero-padded digits, then drops trailing zeros: 120000000 ns gives ".12".
        // nanos is nonzero here, so the loop stops at a nonzero digit before the dot.
        std::snprintf(buffer, sizeof buffer, ".%09ld", t.nanos);
        std::string fraction(buffer);
        while (fraction.back() == '0') fraction.pop_back();
        out += fraction;
    }
    if (t.offset_seconds == 0) {
        out += 'Z';
    } else {
        const long offset = t.offset_seconds < 0 ? -t.offset_seconds : t.offset_seconds;
        // Prints the sign, then hours and minutes of the absolute offset: -16200 s gives "-04:30".
        // Any leftover seconds of the offset are dropped.
        std::snprintf(buffer, sizeof buffer, "%c%02ld:%02ld", t.offset_seconds < 0 ? '-' : '+',
                      offset / 3600, offset / 60 % 60);
        out += buffer;
    }
    return out;
}

// A JSON string with the standard escapes; "<", ">" and "&" stay as they are.
// Bytes that are not UTF-8 become U+FFFD, and U+2028 and U+2029 are escaped so
// the line stays one line for any JavaScript reader.
void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (c < 0x20) {
                        char escape[8];
                        std::snprintf(escape, sizeof escape, "\\u%04x", c);
                        out += escape;
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            continue;
        }
        std::size_t len = 0;
        std::uint32_t cp = 0;
        std::uint32_t min = 0;
        // The lead byte sets the sequence length, its payload bits and the smallest code point
        // that length may encode. Bytes 0x80-0xC1 and 0xF5-0xFF leave len at 0 and so are invalid.
        if (c >= 0xC2 && c <= 0xDF)
            len = 2, cp = c & 0x1F, min = 0x80;
        else if (c >= 0xE0 && c <= 0xEF)
            len = 3, cp = c & 0x0F, min = 0x800;
        else if (c >= 0xF0 && c <= 0xF4)
            len = 4, cp = c & 0x07, min = 0x10000;
        bool valid = len != 0 && i + len <= text.size();
        for (std::size_t k = 1; valid && k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            valid = (b & 0xC0) == 0x80;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Rejects overlong forms (below min), values past U+10FFFF, and UTF-16 surrogates.
        valid = valid && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!valid) {
            out += "\\ufffd";
            // Only the lead byte is consumed, so scanning resumes at the next byte and each bad
            // byte yields its own U+FFFD.
            ++i;
        } else if (cp == 0x2028 || cp == 0x2029) {
            out += cp == 0x2028 ? "\\u2028" : "\\u2029";
            i += len;
        } else {
            out.append(text.substr(i, len));
            i += len;
        }
    }
    out += '"';
}

void append_json_field(std::string& out, std::string_view key, std::string_view value) {
    out += '"';
    out += key;
    out += "\":";
    append_json_string(out, value);
    // Every field ends with a comma; json_form overwrites the last one with the closing brace.
    out += ',';
}

// A record made without a start time has nothing to measure from.
std::chrono::nanoseconds elapsed_of(const AccessRecord& r) {
    // Without a request time the elapsed value is ignored and zero is reported.
    return r.request_time ? r.elapsed : std::chrono::nanoseconds{0};
}

}  // namespace

bool is_static_request(std::string_view path,
                       const std::map<std::string, std::string>& static_dir) {
    const std::string cleaned = config::text::clean_path(path);
    if (cleaned == "/favicon.ico" || cleaned == "/robots.txt") return true;
    // Prefixes are compared as raw text, so a prefix "/static" also matches "/staticfile".
    for (const auto& [prefix, dir] : static_dir)
        if (cleaned.starts_with(prefix)) return true;
    return false;
}

std::string apache_form(const AccessRecord& r) {
    std::string out;
    out.reserve(128 + r.target.size() + r.user_agent.size());
    out.append(r.remote_addr).append(" - - [").append(apache_time(r.request_time)).append("] \"");
    out.append(r.method).append(" ").append(r.target).append(" ").append(r.proto);
    out.append(" ").append(std::to_string(r.status)).append(" 0\" ");
    char seconds[64];
    // %f gives six decimals of seconds: 120000 ns prints 0.000120.
    std::snprintf(seconds, sizeof seconds, "%f", static_cast<double>(elapsed_of(r).count()) / 1e9);
    out.append(seconds).append(" ").append(r.referrer).append(" ").append(r.user_agent);
    return out;
}

std::string json_form(const AccessRecord& r) {
    std::string out = "{";
    append_json_field(out, "remote_addr", r.remote_addr);
    append_json_field(out, "request_time", rfc3339_time(r.request_time));
    append_json_field(out, "request_method", r.method);
    std::string request_line;
    request_line.append(r.method).append(" ").append(r.target).append(" ").append(r.proto);
    append_json_field(out, "request", request_line);
    append_json_field(out, "server_protocol", r.proto);
    append_json_field(out, "host", r.host);
    // Status, body size and elapsed nanoseconds go out as JSON numbers, not strings.
    out += "\"status\":" + std::to_string(r.status) + ",";
    out += "\"body_bytes_sent\":0,";
    out += "\"elapsed_time\":" + std::to_string(elapsed_of(r).count()) + ",";
    append_json_field(out, "http_referrer", r.referrer);
    append_json_field(out, "http_user_agent", r.user_agent);
    append_json_field(out, "remote_user", r.remote_user);
    // Turns the comma after the last field into the closing brace.
    out.back() = '}';
    return out;
}

void access(const AccessRecord& record, SourceLocation where) {
    const auto& s = config::settings();
    if (!s.Log.AccessLogs) return;
    // The static check, with its path cleaning, runs only while EnableStaticLogs is off.
    if (!s.Log.EnableStaticLogs && is_static_request(record.path, s.WebConfig.StaticDir)) return;
    const std::string line =
        s.Log.AccessLogsFormat == "APACHE_FORMAT" ? apache_form(record) : json_form(record);
    logger().write_untagged(config::text::trim_space(line), where);
}

}  // namespace rookery::log
