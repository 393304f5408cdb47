/*
 * Parses two client hello extensions from raw bytes. Reader either consumes what it reads and
 * succeeds, or fails and leaves its span as it was, and each parser turns any failed read into
 * nullopt. Both parse_server_name and parse_alpn first require a two-byte length that covers the
 * rest of the body exactly.
 */
#include "rookery/tls/client_hello.hpp"

namespace rookery::tls {

namespace {

// A reader over a client's bytes that refuses to step past their end.
struct Reader {
    std::span<const unsigned char> rest;

    bool u8(std::size_t& out) {
        if (rest.empty()) return false;
        out = rest[0];
        rest = rest.subspan(1);
        return true;
    }
    bool u16(std::size_t& out) {
        if (rest.size() < 2) return false;
        // Big-endian: the bytes 0x01 0x02 give 258.
        out = std::size_t{rest[0]} << 8 | rest[1];
        rest = rest.subspan(2);
        return true;
    }
    bool bytes(std::size_t n, std::span<const unsigned char>& out) {
        if (rest.size() < n) return false;
        out = rest.first(n);
        rest = rest.subspan(n);
        return true;
    }
};

}  // namespace

std::optional<std::string> parse_server_name(std::span<const unsigned char> body) {
    Reader r{body};
    std::size_t list_size = 0;
    std::span<const unsigned char> list;
    // A length that overruns the body, or leaves bytes after the list, makes the whole extension
    // malformed.
    if (!r.u16(list_size) || !r.bytes(list_size, list) || !r.rest.empty()) return std::nullopt;
    Reader entries{list};
    while (!entries.rest.empty()) {
        std::size_t type = 0, size = 0;
        std::span<const unsigned char> name;
        // An entry before the host name is length-checked even when its type is then skipped.
        if (!entries.u8(type) || !entries.u16(size) || !entries.bytes(size, name))
            return std::nullopt;
        if (type != 0) continue;  // host_name is the only type defined
        // An empty host name is malformed, not an absent one.
        if (name.empty()) return std::nullopt;
        std::string out;
        out.reserve(name.size());
        for (unsigned char c : name) {
            // A NUL would let "good.example\0.evil" compare as the name before it.
            if (c == 0) return std::nullopt;
            // Only ASCII A-Z are lowered; every other byte passes through unchanged.
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a')
                                               : static_cast<char>(c));
        }
        // The first host_name entry wins, and later entries are never read.
        return out;
    }
    // A well-formed list with no host_name entry also gives nothing.
    return std::nullopt;
}

std::optional<std::vector<std::string_view>> parse_alpn(std::span<const unsigned char> body) {
    Reader r{body};
    std::size_t list_size = 0;
    std::span<const unsigned char> list;
    if (!r.u16(list_size) || !r.bytes(list_size, list) || !r.rest.empty()) return std::nullopt;
    return parse_protocol_list(list);
}

std::optional<std::vector<std::string_view>> parse_protocol_list(
    std::span<const unsigned char> list) {
    if (list.empty()) return std::nullopt;
    std::vector<std::string_view> out;
    Reader entries{list};
    while (!entries.rest.empty()) {
        std::size_t size = 0;
        std::span<const unsigned char> name;
        if (!entries.u8(size) || size == 0 || !entries.bytes(size, name)) return std::nullopt;
        // The views alias the caller's bytes and are valid only while those bytes live.
        out.emplace_back(reinterpret_cast<const char*>(name.data()), name.size());
    }
    return out;
}

}  // namespace rookery::tls
