/*
 * Writes the whole answer for one static representation in a fixed order: Last-Modified and the
 * precondition verdict, then the Content-Type, then the Range verdict, and last a 200, a
 * single-range 206 or a multipart/byteranges 206. answer_content drives that order and hands off
 * to answer_multipart or answer_content_error. Both of those rely on header fields that
 * answer_content has already set or left in place. Every body, whole or in parts, is written as
 * slices of the shared bytes.
 */
#include "rookery/static/content_answer.hpp"

#include <random>
#include <vector>

#include "rookery/http/sniff.hpp"
#include "rookery/static/byte_range.hpp"
#include "rookery/static/conditional.hpp"
#include "rookery/static/standard_answers.hpp"

namespace rookery::static_files {

namespace {

// Content shorter than this is sniffed whole, since substr clamps the count.
constexpr std::size_t sniff_length = 512;

// 30 random bytes in hex, as multipart writers choose: no body byte sequence can be
// expected to hold it.
std::string random_boundary() {
    // Each thread has its own generator, seeded once, so concurrent answers do not share generator
    // state.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char hex[] = "0123456789abcdef";
    std::string boundary;
    boundary.reserve(60);
    // Each character takes the low 4 bits of a fresh 64-bit draw, giving 60 hex characters every
    // time.
    for (int i = 0; i < 60; ++i) boundary.push_back(hex[generator() & 15]);
    return boundary;
}

// An error inside the content answer: the fields that described the content must not
// describe the error text.
void answer_content_error(http::ResponseWriter& w, std::string_view text, int status) {
    auto& h = w.header();
    h.erase("Cache-Control");
    h.erase("Content-Encoding");
    h.erase("ETag");
    h.erase("Last-Modified");
    answer_plain_error(w, text, status);
}

void answer_multipart(http::ResponseWriter& w, const Content& content,
                      const std::vector<ByteRange>& ranges, std::string_view type, bool encoded) {
    // Every part head is built before the header is written, because Content-Length must state the
    // exact body size up front.
    const auto size = content.bytes->size();
    const std::string boundary = random_boundary();
    std::vector<std::string> part_heads;
    part_heads.reserve(ranges.size());
    std::size_t total = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        // The first delimiter has no leading CRLF; each later one carries the CRLF that ends the
        // previous part's bytes.
        std::string head = i == 0 ? "--" : "\r\n--";
        head += boundary;
        head += "\r\nContent-Range: ";
        head += ranges[i].content_range(size);
        if (!type.empty()) {
            head += "\r\nContent-Type: ";
            head += type;
        }
        head += "\r\n\r\n";
        // total counts each head plus its range's length; an empty type drops the Content-Type
        // line from both the head and the count.
        total += head.size() + ranges[i].length;
        part_heads.push_back(std::move(head));
    }
    // The closing delimiter adds '--' and a final CRLF, and its size joins total.
    const std::string tail = "\r\n--" + boundary + "--\r\n";
    total += tail.size();

    auto& h = w.header();
    h.set("Content-Type", "multipart/byteranges; boundary=" + boundary);
    h.set("Accept-Ranges", "bytes");
    if (!encoded) h.set("Content-Length", std::to_string(total));
    w.write_header(206);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        w.write(part_heads[i]);
        w.write_shared(content.bytes, ranges[i].start, ranges[i].length);
    }
    w.write(tail);
}

}  // namespace

std::string_view extension_of(std::string_view path) {
    // Scans back from the end, and a '/' reached first means the last element has no dot: 'a.b/c'
    // gives empty text, and 'a/.profile' gives '.profile'.
    for (std::size_t i = path.size(); i > 0; --i) {
        const char c = path[i - 1];
        if (c == '/') break;
        if (c == '.') return path.substr(i - 1);
    }
    return {};
}

void answer_content(std::string_view method, const http::Fields& request, http::ResponseWriter& w,
                    const Content& content, const MimeRegistry& mime) {
    auto& h = w.header();
    // Set before any branch, so the 412 path, which writes the header as it stands, carries it
    // too.
    set_last_modified(h, content.mtime_ns);
    // The ETag is whatever the caller already put in the header.
    const Validators validators{content.mtime_ns, h.get("ETag")};
    switch (check_preconditions(method, request, validators)) {
        case Precondition::not_modified:
            answer_not_modified(w);
            return;
        case Precondition::failed:
            // No body follows, so no framing field may promise one.
            h.erase("Content-Length");
            h.erase("Content-Encoding");
            w.write_header(412);
            return;
        case Precondition::proceed:
            break;
    }

    const std::string& bytes = *content.bytes;
    // The registry's and the sniffer's texts outlive the answer; a type the caller set
    // is copied, since the multipart answer replaces that field.
    std::string caller_type;
    std::string_view type;
    if (h.has("Content-Type")) {
        caller_type = h.get("Content-Type");
        type = caller_type;
    } else {
        // 'static/app.JS' gives '.JS', which the registry retries lower-cased as '.js' when no
        // exact key matches.
        type = mime.type_by_extension(extension_of(content.name));
        if (type.empty())
            type = http::sniff_content_type(std::string_view(bytes).substr(0, sniff_length));
        h.set("Content-Type", type);
    }

    std::vector<ByteRange> ranges;
    // When ranges are not allowed, parse_range receives an empty field instead of the request's
    // Range.
    const auto range_field =
        is_range_allowed(method, request, validators) ? request.get("Range") : std::string_view();
    switch (parse_range(range_field, bytes.size(), ranges)) {
        case RangeVerdict::invalid:
            answer_content_error(w, "invalid range", 416);
            return;
        case RangeVerdict::unsatisfiable:
            h.set("Content-Range", "bytes */" + std::to_string(bytes.size()));
            answer_content_error(w, "invalid range: failed to overlap", 416);
            return;
        case RangeVerdict::whole:
            break;
        case RangeVerdict::ranges: {
            // Three ranges of 600 bytes over 1000 bytes sum to 1800, which is more than the size,
            // so all ranges are dropped and the whole body goes out with 200.
            std::uint64_t sum = 0;
            for (const auto& r : ranges) sum += r.length;
            // More bytes than the whole: a careless or hostile client; send the whole.
            if (sum > bytes.size()) ranges.clear();
            break;
        }
    }

    // A Content-Encoding set by the caller suppresses the Content-Length both below and in the
    // multipart answer.
    const bool encoded = h.has("Content-Encoding");
    if (ranges.size() > 1) {
        answer_multipart(w, content, ranges, type, encoded);
        return;
    }
    // The defaults describe the whole content; exactly one range narrows them to a 206 slice.
    std::size_t offset = 0;
    std::size_t length = bytes.size();
    int status = 200;
    if (ranges.size() == 1) {
        offset = ranges[0].start;
        length = ranges[0].length;
        status = 206;
        h.set("Content-Range", ranges[0].content_range(bytes.size()));
    }
    h.set("Accept-Ranges", "bytes");
    if (!encoded) h.set("Content-Length", std::to_string(length));
    w.write_header(status);
    // An empty body writes nothing after the header.
    if (length > 0) w.write_shared(content.bytes, offset, length);
}

}  // namespace rookery::static_files
