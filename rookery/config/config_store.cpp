/*
 * Keeps the parsed configuration behind a reader-writer lock and answers typed lookups from it.
 * Each lookup takes the lock shared, looks up "<RunMode>::key" through raw(), and falls back to
 * the key as given when that text is empty or does not convert. The default_* calls wrap those
 * lookups and substitute the caller's fallback. replace() swaps in a newly parsed file under the
 * exclusive lock, and app_config() hands out the single process-wide instance.
 */
#include "rookery/config/config_store.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>

#include "rookery/config/settings.hpp"
#include "rookery/config/text.hpp"

namespace rookery::config {
namespace {

// Pieces are kept as written, so "a;;b" gives "a", "", "b" and "a;" gives "a", "". Only the empty
// text gives no pieces, which is what lets strings() fall back to the plain key.
std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    std::size_t pos = 0;
    for (;;) {
        const auto end = text.find(';', pos);
        if (end == std::string::npos) {
            pieces.push_back(text.substr(pos));
            return pieces;
        }
        pieces.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
}

}  // namespace

std::optional<std::int64_t> parse_int64(std::string_view text) {
    // from_chars takes no "+"; a second sign after it must still fail.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "12 " or "12x" gives nothing, and so does the empty
    // text. A value outside the 64-bit range makes from_chars report result_out_of_range, which
    // also gives nothing.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<bool> parse_bool(std::string_view text) {
    static constexpr std::array<std::string_view, 14> yes = {
        "1", "t", "T", "true", "TRUE", "True", "y", "Y", "yes", "YES", "Yes", "on", "ON", "On"};
    static constexpr std::array<std::string_view, 14> no = {
        "0", "f", "F", "false", "FALSE", "False", "n", "N", "no", "NO", "No", "off", "OFF", "Off"};
    // Matching is exact and untrimmed, so "tRue" or " yes" gives nothing.
    if (std::find(yes.begin(), yes.end(), text) != yes.end()) return true;
    if (std::find(no.begin(), no.end(), text) != no.end()) return false;
    return std::nullopt;
}

std::optional<double> parse_float64(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    double value = 0;
    // from_chars here takes the general decimal form, "inf" and "nan" included. "1e400" is out of
    // range and gives nothing, and "0x10" stops at the "x" and fails the end check.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

void ConfigStore::replace(ConfigSections sections) {
    std::unique_lock guard(lock_);
    sections_ = std::move(sections);
}

// This method takes no lock, and every caller shown already holds lock_ shared. Example:
// "Web::HTTPPort" becomes "web::httpport", which is section "web", key "httpport"; "::x" looks in
// the section with the empty name.
std::string ConfigStore::raw(std::string_view name) const {
    if (name.empty()) return {};
    const std::string key = text::lower(name);
    std::string section = "default";
    std::string_view item = key;
    if (const auto sep = key.find("::"); sep != std::string::npos) {
        section = key.substr(0, sep);
        item = std::string_view(key).substr(sep + 2);
        // "a::b::c" names the key "b" of section "a"; the rest is ignored.
        if (const auto more = item.find("::"); more != std::string_view::npos)
            item = item.substr(0, more);
    }
    const auto s = sections_.find(section);
    if (s == sections_.end()) return {};
    const auto v = s->second.find(std::string(item));
    return v == s->second.end() ? std::string() : v->second;
}

// RunMode is read at each call and may be in any case, because raw() lowers it. With RunMode
// "dev", the key "HTTPPort" becomes "dev::HTTPPort".
std::string ConfigStore::mode_key(std::string_view key) const {
    std::string name = settings().RunMode;
    name += "::";
    name += key;
    return name;
}

std::string ConfigStore::string(std::string_view key) const {
    std::shared_lock guard(lock_);
    std::string value = raw(mode_key(key));
    // An empty value in the run-mode section counts as missing, so it cannot blank out a non-empty
    // value of the plain key.
    if (!value.empty()) return value;
    return raw(key);
}

std::vector<std::string> ConfigStore::strings(std::string_view key) const {
    std::shared_lock guard(lock_);
    auto pieces = split_list(raw(mode_key(key)));
    if (!pieces.empty()) return pieces;
    return split_list(raw(key));
}

std::optional<std::int64_t> ConfigStore::int64(std::string_view key) const {
    std::shared_lock guard(lock_);
    // A run-mode value that does not convert also falls back. With dev "abc" and default "8080",
    // the result is 8080.
    if (auto value = parse_int64(raw(mode_key(key)))) return value;
    return parse_int64(raw(key));
}

std::optional<bool> ConfigStore::boolean(std::string_view key) const {
    std::shared_lock guard(lock_);
    if (auto value = parse_bool(raw(mode_key(key)))) return value;
    return parse_bool(raw(key));
}

std::optional<double> ConfigStore::float64(std::string_view key) const {
    std::shared_lock guard(lock_);
    if (auto value = parse_float64(raw(mode_key(key)))) return value;
    return parse_float64(raw(key));
}

std::string ConfigStore::default_string(std::string_view key, std::string_view fallback) const {
    std::string value = string(key);
    return value.empty() ? std::string(fallback) : value;
}

std::vector<std::string> ConfigStore::default_strings(std::string_view key,
                                                      std::vector<std::string> fallback) const {
    auto value = strings(key);
    // Only empty text gives the fallback. ";" yields two empty pieces, and those are returned as
    // they are.
    return value.empty() ? fallback : value;
}

std::int64_t ConfigStore::default_int64(std::string_view key, std::int64_t fallback) const {
    return int64(key).value_or(fallback);
}

bool ConfigStore::default_bool(std::string_view key, bool fallback) const {
    return boolean(key).value_or(fallback);
}

double ConfigStore::default_float64(std::string_view key, double fallback) const {
    return float64(key).value_or(fallback);
}

std::optional<std::map<std::string, std::string>> ConfigStore::section(
    std::string_view name) const {
    std::shared_lock guard(lock_);
    // The name is only lowered, not split at "::", and the section's map is returned as a copy
    // taken under the lock.
    const auto s = sections_.find(text::lower(name));
    if (s == sections_.end()) return std::nullopt;
    return s->second;
}

// A function-local static, constructed once and thread-safely on first call.
ConfigStore& app_config() {
    static ConfigStore store;
    return store;
}

}  // namespace rookery::config
