/*
 * Masks the values of password keys in a text such as a JSON options string and copies the rest
 * unchanged. mask_secrets scans for "password" in any letter case and asks value_start whether a
 * colon follows. A quoted value is then replaced by "******" in quotes, and a bare value by ******
 * up to the next comma or brace. pos marks how much of the input has been copied out so far.
 */
#include "rookery/log/secret_mask.hpp"

namespace rookery::log {
namespace {

constexpr std::string_view secret_key = "password";
constexpr std::string_view mask = "******";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool key_at(std::string_view text, std::size_t at) {
    // The caller keeps at below text.size(), so the subtraction cannot wrap.
    if (text.size() - at < secret_key.size()) return false;
    for (std::size_t i = 0; i < secret_key.size(); ++i) {
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != secret_key[i]) return false;
    }
    return true;
}

// Where the value after a key ending at `at` starts, or npos when no ":" follows.
std::size_t value_start(std::string_view text, std::size_t at) {
    // Skips the closing quote of a quoted key. The match may start inside a key, so "db_password":
    // 1 is masked too, while "passwordHash" is not, because no colon follows.
    if (at < text.size() && text[at] == '"') ++at;
    while (at < text.size() && is_space(text[at])) ++at;
    if (at >= text.size() || text[at] != ':') return std::string_view::npos;
    ++at;
    while (at < text.size() && is_space(text[at])) ++at;
    return at;
}

}  // namespace

std::string mask_secrets(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (!key_at(text, i)) {
            ++i;
            continue;
        }
        const std::size_t start = value_start(text, i + secret_key.size());
        if (start == std::string_view::npos) {
            // No colon follows, so the whole key is skipped and the scan goes on after it.
            i += secret_key.size();
            continue;
        }
        std::size_t end = start;
        if (start < text.size() && text[start] == '"') {
            // A string value, to its closing quote or to the end of a cut text.
            end = start + 1;
            while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            end = end < text.size() ? end + 1 : text.size();
            out.append(text.substr(pos, start - pos)).append("\"").append(mask).append("\"");
        } else {
            while (end < text.size() && text[end] != ',' && text[end] != '}') ++end;
            out.append(text.substr(pos, start - pos)).append(mask);
        }
        pos = end;
        i = end;
    }
    out.append(text.substr(pos < text.size() ? pos : text.size()));
    return out;
}

}  // namespace rookery::log
