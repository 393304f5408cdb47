#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rookery::fcgi {

// The record layer of the FastCGI protocol, version 1: every record starts with an
// 8-byte header (version, type, request id, content length, padding length).
constexpr std::size_t header_size = 8;
constexpr std::size_t max_content = 65535;

enum class RecordType : std::uint8_t {
    begin_request = 1,
    abort_request = 2,
    end_request = 3,
    params = 4,
    stdin_ = 5,
    stdout_ = 6,
    stderr_ = 7,
    data = 8,
    get_values = 9,
    get_values_result = 10,
    unknown_type = 11,
};

// Roles a BEGIN_REQUEST can ask for; this server plays the responder alone.
constexpr std::uint16_t role_responder = 1;
// BEGIN_REQUEST flag: the web server keeps the connection open after the request.
constexpr std::uint8_t flag_keep_conn = 1;

// END_REQUEST protocol statuses.
enum class ProtocolStatus : std::uint8_t {
    request_complete = 0,
    cant_mpx_conn = 1,
    overloaded = 2,
    unknown_role = 3,
};

struct RecordHeader {
    std::uint8_t version = 0;
    std::uint8_t type = 0;  // a RecordType, or any other value a peer sent
    std::uint16_t request_id = 0;
    std::uint16_t content_length = 0;
    std::uint8_t padding_length = 0;

    // The whole record's size on the wire.
    std::size_t size() const { return header_size + content_length + padding_length; }
};

// Reads the header at the start of bytes, which must hold header_size bytes.
RecordHeader parse_header(std::string_view bytes);

// Writes the 8 header bytes of a record carrying length bytes (no padding) to out.
void write_header(std::uint8_t* out, RecordType type, std::uint16_t request_id,
                  std::uint16_t length);

// Appends whole records of type carrying content (split over several records when
// longer than max_content; one empty record when content is empty).
void append_records(std::string& out, RecordType type, std::uint16_t request_id,
                    std::string_view content);

// Appends the END_REQUEST record of request_id.
void append_end_request(std::string& out, std::uint16_t request_id, std::uint32_t app_status,
                        ProtocolStatus status);

// The body of a BEGIN_REQUEST record; nothing when it is not 8 bytes long.
struct BeginRequest {
    std::uint16_t role = 0;
    std::uint8_t flags = 0;
};
std::optional<BeginRequest> parse_begin_request(std::string_view content);

// Name-value pairs as views into the bytes they were decoded from.
using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;

// Decodes name-value pairs (the bodies of PARAMS and GET_VALUES) into out, appending
// views into bytes, which must outlive them.
// Lengths are one byte below 128, else four bytes with the high bit set. Returns
// false when a length runs past the end of bytes, or a name or value is longer than
// limit (a peer must not make the server reserve what it cannot have sent).
bool parse_pairs(std::string_view bytes, std::size_t limit, Pairs& out);

// Appends one name-value pair in the encoding above.
void append_pair(std::string& out, std::string_view name, std::string_view value);

}  // namespace rookery::fcgi
