/*
 * Keeps header fields as a vector of slots plus a used_ count, so clear, erase and set shrink the
 * count instead of freeing strings, and later adds reuse those slots. Lookups scan linearly with
 * ASCII case-insensitive comparison, and the free functions split comma lists and canonicalise
 * names with the same helpers.
 */
#include "rookery/http/fields.hpp"

namespace rookery::http {

namespace {

// ASCII only: bytes outside A-Z and a-z pass through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// RFC 9110 tchar.
bool is_token_char(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '*':
        case '+':
        case '-':
        case '.':
        case '^':
        case '_':
        case '`':
        case '|':
        case '~':
            return true;
        default:
            return false;
    }
}

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Names mostly arrive in the canonical form the framework writes them in.
    if (a == b) return true;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool has_token(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        // With no comma left, substr takes the rest and the loop stops after this item; an empty
        // item between two commas is compared with token like any other.
        std::string_view item = list.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        if (iequals(item, token)) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

std::string canonical_name(std::string_view name) {
    std::string out(name);
    for (unsigned char c : name)
        if (!is_token_char(c)) return out;
    bool up = true;
    for (char& c : out) {
        c = up ? upper(c) : lower(c);
        // Only a letter right after a hyphen goes up: "content-TYPE" becomes "Content-Type".
        up = c == '-';
    }
    return out;
}

std::string_view Fields::get(std::string_view name) const {
    for (const Field& f : *this)
        if (iequals(f.name, name)) return f.value;
    return {};
}

bool Fields::has(std::string_view name) const {
    for (const Field& f : *this)
        if (iequals(f.name, name)) return true;
    return false;
}

std::vector<std::string_view> Fields::values(std::string_view name) const {
    std::vector<std::string_view> out;
    for (const Field& f : *this)
        if (iequals(f.name, name)) out.emplace_back(f.value);
    return out;
}

void Fields::set(std::string_view name, std::string_view value) {
    // Keep the first slot in place so that the field does not move behind newer ones.
    std::size_t i = 0;
    // The first match keeps its slot; later matches are squeezed out below.
    for (; i < used_; ++i)
        if (iequals(fields_[i].name, name)) break;
    if (i == used_) {
        add(name, value);
        return;
    }
    fields_[i].value.assign(value);
    std::size_t out = i + 1;
    for (std::size_t j = i + 1; j < used_; ++j) {
        if (iequals(fields_[j].name, name)) continue;
        // Swapping rather than assigning moves a removed slot past used_, where add can reuse its
        // string capacity.
        if (out != j) std::swap(fields_[out], fields_[j]);
        ++out;
    }
    used_ = out;
}

void Fields::add(std::string_view name, std::string_view value) {
    // The vector grows only when every slot is in use; otherwise add overwrites a slot left behind
    // by clear, erase or set.
    if (used_ == fields_.size()) fields_.emplace_back();
    Field& f = fields_[used_++];
    f.name.assign(name);
    f.value.assign(value);
}

void Fields::erase(std::string_view name) {
    std::size_t out = 0;
    for (std::size_t j = 0; j < used_; ++j) {
        if (iequals(fields_[j].name, name)) continue;
        if (out != j) std::swap(fields_[out], fields_[j]);
        ++out;
    }
    used_ = out;
}

void Fields::clear() { used_ = 0; }

void Fields::assign(const Fields& other) {
    // Without this, assigning a list to itself would reset used_ and then copy from the emptied
    // list, losing every field.
    if (this == &other) return;
    used_ = 0;
    for (const Field& f : other) add(f.name, f.value);
}

}  // namespace rookery::http
