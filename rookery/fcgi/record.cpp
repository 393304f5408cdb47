/*
 * Encodes and decodes the FastCGI version 1 wire format: record headers, the BEGIN_REQUEST and
 * END_REQUEST bodies, and name-value pair streams. Every multi-byte integer is big-endian. Pair
 * lengths take a one-byte form below 128 and a four-byte form with the high bit set; read_length
 * decodes them and append_length writes them. The parse functions only read their input, and the
 * append functions only add to the end of out.
 */
#include "rookery/fcgi/record.hpp"

namespace rookery::fcgi {

namespace {

// Written as the first byte of every header by write_header; parse_header does not check the
// version it reads.
constexpr std::uint8_t version_1 = 1;

std::uint8_t byte_at(std::string_view bytes, std::size_t i) {
    return static_cast<std::uint8_t>(bytes[i]);
}

// Reads one length of the pair encoding at pos, moving pos past it.
bool read_length(std::string_view bytes, std::size_t& pos, std::size_t& length) {
    // A pair stream that ends where a length should start fails here.
    if (pos >= bytes.size()) return false;
    // High bit clear: the byte itself is the length, 0 to 127.
    if ((byte_at(bytes, pos) & 0x80) == 0) {
        length = byte_at(bytes, pos++);
        return true;
    }
    // The four-byte form needs four bytes from pos, counting the flag byte itself.
    if (bytes.size() - pos < 4) return false;
    // The flag bit is masked off the first byte, so bytes 0x80 0x00 0x01 0x00 give 256.
    length = (static_cast<std::size_t>(byte_at(bytes, pos) & 0x7f) << 24) |
             (static_cast<std::size_t>(byte_at(bytes, pos + 1)) << 16) |
             (static_cast<std::size_t>(byte_at(bytes, pos + 2)) << 8) | byte_at(bytes, pos + 3);
    pos += 4;
    return true;
}

void append_length(std::string& out, std::size_t length) {
    // For example, 200 does not fit one byte and becomes 0x80 0x00 0x00 0xC8, the high bit marking
    // the long form.
    if (length < 128) {
        out.push_back(static_cast<char>(length));
        return;
    }
    out.push_back(static_cast<char>(((length >> 24) & 0x7f) | 0x80));
    out.push_back(static_cast<char>((length >> 16) & 0xff));
    out.push_back(static_cast<char>((length >> 8) & 0xff));
    out.push_back(static_cast<char>(length & 0xff));
}

}  // namespace

// Byte 7 is reserved and is not read; version and type are taken as sent, so callers must check
// them.
RecordHeader parse_header(std::string_view bytes) {
    RecordHeader h;
    h.version = byte_at(bytes, 0);
    h.type = byte_at(bytes, 1);
    // Big-endian: bytes 0x01 0x02 give request id 258.
    h.request_id = static_cast<std::uint16_t>(byte_at(bytes, 2) << 8 | byte_at(bytes, 3));
    h.content_length = static_cast<std::uint16_t>(byte_at(bytes, 4) << 8 | byte_at(bytes, 5));
    h.padding_length = byte_at(bytes, 6);
    return h;
}

// Padding length and the reserved byte are always zero, so records built here carry no padding.
void write_header(std::uint8_t* out, RecordType type, std::uint16_t request_id,
                  std::uint16_t length) {
    out[0] = version_1;
    out[1] = static_cast<std::uint8_t>(type);
    out[2] = static_cast<std::uint8_t>(request_id >> 8);
    out[3] = static_cast<std::uint8_t>(request_id & 0xff);
    out[4] = static_cast<std::uint8_t>(length >> 8);
    out[5] = static_cast<std::uint8_t>(length & 0xff);
    out[6] = 0;
    out[7] = 0;
}

void append_records(std::string& out, RecordType type, std::uint16_t request_id,
                    std::string_view content) {
    // A do-while, so empty content still yields one record of length 0, the form FastCGI uses to
    // close a stream.
    do {
        // Content of 70000 bytes becomes two records, of 65535 and 4465 bytes.
        const std::size_t n = std::min(content.size(), max_content);
        std::uint8_t h[header_size];
        write_header(h, type, request_id, static_cast<std::uint16_t>(n));
        out.append(reinterpret_cast<const char*>(h), header_size);
        out.append(content.substr(0, n));
        content.remove_prefix(n);
    } while (!content.empty());
}

void append_end_request(std::string& out, std::uint16_t request_id, std::uint32_t app_status,
                        ProtocolStatus status) {
    // Layout: the application status in four big-endian bytes, the protocol status byte, then
    // three reserved zero bytes.
    const char body[8] = {static_cast<char>(app_status >> 24),
                          static_cast<char>((app_status >> 16) & 0xff),
                          static_cast<char>((app_status >> 8) & 0xff),
                          static_cast<char>(app_status & 0xff),
                          static_cast<char>(status),
                          0,
                          0,
                          0};
    append_records(out, RecordType::end_request, request_id, std::string_view(body, sizeof body));
}

std::optional<BeginRequest> parse_begin_request(std::string_view content) {
    // The role is the first two bytes, big-endian, and the flags the third; the last five reserved
    // bytes are ignored.
    if (content.size() != 8) return std::nullopt;
    return BeginRequest{static_cast<std::uint16_t>(byte_at(content, 0) << 8 | byte_at(content, 1)),
                        byte_at(content, 2)};
}

bool parse_pairs(std::string_view bytes, std::size_t limit, Pairs& out) {
    std::size_t pos = 0;
    // Pairs decoded before a failure stay in out even though false is returned.
    while (pos < bytes.size()) {
        std::size_t name_length = 0, value_length = 0;
        if (!read_length(bytes, pos, name_length) || !read_length(bytes, pos, value_length))
            return false;
        // Each length is checked before they are added, so their sum on the next line cannot wrap
        // for any limit below half the size_t range.
        if (name_length > limit || value_length > limit) return false;
        // Comparing against the remaining size, rather than adding to pos, keeps the test from
        // overflowing.
        if (bytes.size() - pos < name_length + value_length) return false;
        // The views point into bytes and dangle once its storage is freed.
        out.emplace_back(bytes.substr(pos, name_length), bytes.substr(pos + name_length, value_length));
        pos += name_length + value_length;
    }
    return true;
}

void append_pair(std::string& out, std::string_view name, std::string_view value) {
    append_length(out, name.size());
    append_length(out, value.size());
    out.append(name);
    out.append(value);
}

}  // namespace rookery::fcgi
