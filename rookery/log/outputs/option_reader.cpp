/*
 * Reads typed option values out of an output's JSON options text. The constructor parses the text
 * once and keeps either the object or a fault. Each typed read looks up its key through find,
 * checks the JSON type, and then writes the target or records a fault through fail. Once a fault
 * stands, find returns nothing, so every later read leaves its target alone and error() reports
 * the first fault.
 */
#include "rookery/log/outputs/option_reader.hpp"

#include <cstdint>

namespace rookery::log::outputs {
namespace {

// ASCII-only case fold: 'A' to 'Z' become 'a' to 'z' by adding 32, and every other byte compares
// as it is.
bool same_name(std::string_view key, std::string_view name) {
    if (key.size() != name.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(key[i]) != lower(name[i])) return false;
    }
    return true;
}

std::string quoted(std::string_view name) { return "option \"" + std::string(name) + "\""; }

}  // namespace

OptionReader::OptionReader(std::string_view options) {
    try {
        parsed_ = nlohmann::json::parse(options);
    } catch (const nlohmann::json::parse_error& e) {
        // The parser's own text quotes what it read last, which may be a password.
        error_ = "options are not valid JSON (fault at byte " + std::to_string(e.byte) + ")";
        return;
    }
    if (!parsed_.is_object()) error_ = "options are not a JSON object";
}

const nlohmann::json* OptionReader::find(std::string_view name) const {
    // After a fault every read becomes a no-op, which keeps the first fault in place.
    if (error_) return nullptr;
    const nlohmann::json* found = nullptr;
    // Every key is scanned, so when keys differ only in case, such as "Level" and "level", the
    // last one in the parsed object's iteration order wins.
    for (const auto& [key, value] : parsed_.items())
        if (same_name(key, name)) found = &value;
    return found;
}

void OptionReader::fail(std::string error) {
    if (!error_) error_ = std::move(error);
}

void OptionReader::integer(std::string_view name, std::int64_t& target) {
    const auto* value = find(name);
    if (value == nullptr) return;
    if (!value->is_number_integer()) return fail(quoted(name) + " is not an integer");
    // JSON integers above INT64_MAX parse as unsigned and are refused here rather than wrapped; a
    // float such as 3.0 already failed the check above.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > INT64_MAX)
        return fail(quoted(name) + " is out of range");
    target = value->get<std::int64_t>();
}

void OptionReader::boolean(std::string_view name, bool& target) {
    const auto* value = find(name);
    if (value == nullptr) return;
    if (!value->is_boolean()) return fail(quoted(name) + " is not a boolean");
    target = value->get<bool>();
}

void OptionReader::text(std::string_view name, std::string& target) {
    const auto* value = find(name);
    if (value == nullptr) return;
    if (!value->is_string()) return fail(quoted(name) + " is not a text");
    target = value->get<std::string>();
}

void OptionReader::text_list(std::string_view name, std::vector<std::string>& target) {
    const auto* value = find(name);
    if (value == nullptr) return;
    if (!value->is_array()) return fail(quoted(name) + " is not a list of texts");
    // The list is built aside, so a non-text element leaves the target unchanged; on success the
    // new list replaces the target rather than adding to it.
    std::vector<std::string> items;
    for (const auto& item : *value) {
        if (!item.is_string()) return fail(quoted(name) + " is not a list of texts");
        items.push_back(item.get<std::string>());
    }
    target = std::move(items);
}

std::optional<unsigned> parse_octal_mode(std::string_view text) {
    // At most four octal digits, so the largest mode is 07777 (4095); for example "0660" gives
    // 6*64 + 6*8 + 0 = 432.
    if (text.empty() || text.size() > 4) return std::nullopt;
    unsigned mode = 0;
    for (const char c : text) {
        if (c < '0' || c > '7') return std::nullopt;
        mode = mode * 8 + static_cast<unsigned>(c - '0');
    }
    return mode;
}

}  // namespace rookery::log::outputs
