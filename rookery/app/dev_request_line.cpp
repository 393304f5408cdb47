/*
 * Builds the development log's one-line summary of a request as fixed-width columns separated by
 * '|'. Widths are padded by character count rather than byte count, so durations such as "1.5µs"
 * line up with plain ASCII ones. Colour codes sit outside the padded fields, so they never count
 * toward a width.
 */
#include "rookery/app/dev_request_line.hpp"

#include "rookery/app/duration.hpp"
#include "rookery/log/logger.hpp"

namespace rookery::app {
namespace {

// Widths count characters, not bytes: "1.5µs" is five wide. A byte that starts no
// valid UTF-8 sequence counts as one character.
std::size_t char_count(std::string_view s) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++count) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte sets the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three,
        // 11110xxx four; a stray continuation byte or any other lead counts as one.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (len > 1) {
            // A sequence cut off by the end of the text, or one with a bad continuation byte,
            // counts its lead byte as a single character; the bytes after it are then counted on
            // their own.
            if (i + len > s.size()) len = 1;
            for (std::size_t k = 1; k < len; ++k)
                if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) len = 1;
        }
        i += len;
    }
    return count;
}

void pad_left(std::string& out, std::string_view s, std::size_t width) {
    std::size_t n = char_count(s);
    // Text longer than the width is never cut; it pushes the later columns to the right.
    if (n < width) out.append(width - n, ' ');
    out += s;
}

void pad_right(std::string& out, std::string_view s, std::size_t width) {
    out += s;
    std::size_t n = char_count(s);
    if (n < width) out.append(width - n, ' ');
}

}  // namespace

std::string dev_request_line(const RequestLineInput& in) {
    std::string line;
    line.reserve(128);
    line += '|';
    pad_left(line, in.client, 15);
    line += '|';
    line += log::status_colour(in.status);
    line += ' ';
    // Padded to three between two spaces: 200 gives " 200 ", and a four-digit status just widens
    // the column.
    pad_left(line, std::to_string(in.status), 3);
    line += ' ';
    line += log::reset_colour();
    line += '|';
    pad_left(line, format_duration(in.elapsed), 13);
    line += '|';
    pad_left(line, in.found ? "match" : "nomatch", 8);
    line += '|';
    line += log::method_colour(in.method);
    line += ' ';
    pad_right(line, in.method, 7);
    line += ' ';
    line += log::reset_colour();
    line += ' ';
    pad_right(line, in.path, 3);
    // Null when no route matched, and then the line ends after the path.
    if (in.pattern != nullptr) {
        line += "   r:";
        line += *in.pattern;
    }
    return line;
}

}  // namespace rookery::app
