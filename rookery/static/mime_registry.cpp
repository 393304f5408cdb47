/*
 * Keeps the extension-to-media-type map for static files and checks each type against the HTTP
 * token and quoted-string grammar before storing it. add_type appends '; charset=utf-8' to a text/
 * type that names no charset, and it replaces any earlier type for the same extension.
 * type_by_extension tries the extension as given and, only when it holds upper-case letters, again
 * lower-cased. A process-wide registry is built before main and filled from the framework's table
 * by register_mime_table.
 */
#include "rookery/static/mime_registry.hpp"

#include "rookery/static/mime_table.hpp"

namespace rookery::static_files {

namespace {

// RFC 7230 section 3.2.6 tchar; ASCII only, whatever the locale.
bool is_token_char(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return c != '\0' && std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void skip_blanks(std::string_view& s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
}

std::string_view take_token(std::string_view& s) {
    std::size_t n = 0;
    while (n < s.size() && is_token_char(s[n])) ++n;
    auto token = s.substr(0, n);
    s.remove_prefix(n);
    return token;
}

// RFC 7230 section 3.2.6 quoted-string, with its quoted pairs.
bool take_quoted_string(std::string_view& s) {
    if (s.empty() || s.front() != '"') return false;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i] == '\\') {
            // A backslash skips the next character, so an escaped quote does not end the string;
            // an unclosed string fails and leaves s unchanged.
            ++i;
        } else if (s[i] == '"') {
            s.remove_prefix(i + 1);
            return true;
        }
    }
    return false;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// Walks the media type; reports whether it is valid and, in has_charset, whether
// a charset parameter is among its parameters.
bool parse_media_type(std::string_view s, bool& has_charset) {
    has_charset = false;
    skip_blanks(s);
    // Type and subtype must each be a non-empty token around a single '/', as in 'text/html'.
    if (take_token(s).empty() || s.empty() || s.front() != '/') return false;
    s.remove_prefix(1);
    if (take_token(s).empty()) return false;
    for (;;) {
        skip_blanks(s);
        if (s.empty()) return true;
        if (s.front() != ';') return false;
        s.remove_prefix(1);
        skip_blanks(s);
        if (s.empty()) return true;  // a trailing ";" names no parameter and harms nothing
        auto name = take_token(s);
        if (name.empty() || s.empty() || s.front() != '=') return false;
        s.remove_prefix(1);
        // A value may be quoted or a token; 'text/plain; charset="utf-8"' sets has_charset.
        if (!take_quoted_string(s) && take_token(s).empty()) return false;
        if (iequals_ascii(name, "charset")) has_charset = true;
    }
}

bool has_upper(std::string_view s) {
    for (char c : s)
        if (c >= 'A' && c <= 'Z') return true;
    return false;
}

// Made before main: the platform's registry must exist before the first start hook.
MimeRegistry process_registry;

}  // namespace

// These types are stored at construction, so a table row for the same extension registered later
// replaces them.
MimeRegistry::MimeRegistry() {
    // Current web formats the framework's older table does not name.
    add_type(".avif", "image/avif");
    add_type(".mjs", "text/javascript");
    add_type(".wasm", "application/wasm");
    add_type(".webp", "image/webp");
    add_type(".woff", "font/woff");
    add_type(".woff2", "font/woff2");
}

bool MimeRegistry::add_type(std::string_view extension, std::string_view type) {
    bool has_charset = false;
    if (!parse_media_type(type, has_charset)) return false;
    std::string stored(type);
    // Only a lower-case 'text/' prefix triggers this: 'text/css' is stored as 'text/css;
    // charset=utf-8', while 'text/css; Charset=x' is stored as given.
    if (type.starts_with("text/") && !has_charset) stored += "; charset=utf-8";
    // The key is stored exactly as given, case included, and a later call for the same extension
    // replaces the type.
    types_.insert_or_assign(std::string(extension), std::move(stored));
    return true;
}

std::string_view MimeRegistry::type_by_extension(std::string_view extension) const {
    std::string key(extension);
    if (auto it = types_.find(key); it != types_.end()) return it->second;
    // The first lookup is case-sensitive. An extension with no upper-case letter cannot match
    // after lowering, so the second lookup is skipped; '.PNG' falls back to '.png'.
    if (!has_upper(extension)) return {};
    for (char& c : key) c = ascii_lower(c);
    if (auto it = types_.find(key); it != types_.end()) return it->second;
    return {};
}

bool is_valid_media_type(std::string_view text) {
    bool has_charset = false;
    return parse_media_type(text, has_charset);
}

MimeRegistry& platform_mime_registry() { return process_registry; }

void register_mime_table(MimeRegistry& registry) {
    for (const auto& row : mime_table())
        registry.add_type(row.extension, row.type);  // refused rows are dropped by design
}

// Fills the process-wide registry that platform_mime_registry returns.
void register_mime_table() { register_mime_table(process_registry); }

}  // namespace rookery::static_files
