/*
 * Guesses a media type from the first 512 bytes of a body. sniff_content_type finds where leading
 * whitespace ends, then asks may_match_signature whether any signature could apply; if none can,
 * only a scan for binary bytes decides between plain text and octet-stream. Otherwise the HTML
 * openers are tried first, then the rules table in order, where the first match wins, and the
 * binary scan comes last. Every returned view refers to a string literal.
 */
#include "rookery/http/sniff.hpp"

#include <array>
#include <cstdint>

namespace rookery::http {

namespace {

// Bytes past this are never looked at; a shorter body is sniffed whole.
constexpr std::size_t sniff_len = 512;

// The whitespace skipped before HTML, XML and the binary scan; vertical tab is not among it.
bool is_ws(unsigned char c) {
    return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' ';
}

// Bytes that never occur in text: control characters other than tab, line feed,
// form feed, carriage return and escape.
bool is_binary(unsigned char c) {
    return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

using namespace std::string_view_literals;

// A signature that must open the data byte for byte, with no whitespace skipped.
struct Exact {
    std::string_view sig;
    std::string_view type;
};

// Data is ANDed with mask byte by byte and compared to pattern, so a zero mask byte leaves that
// position free; skip_ws starts the comparison after leading whitespace.
struct Masked {
    std::string_view mask;
    std::string_view pattern;
    bool skip_ws;
    std::string_view type;
};

bool match_exact(std::string_view data, const Exact& e) { return data.starts_with(e.sig); }

// For the XML rule, data "  <?xml" with first_non_ws 2 is compared from offset 2; data shorter
// than the pattern after skipping never matches.
bool match_masked(std::string_view data, std::size_t first_non_ws, const Masked& m) {
    if (m.skip_ws) data.remove_prefix(first_non_ws);
    if (data.size() < m.pattern.size()) return false;
    for (std::size_t i = 0; i < m.pattern.size(); ++i)
        if ((static_cast<unsigned char>(data[i]) & static_cast<unsigned char>(m.mask[i])) !=
            static_cast<unsigned char>(m.pattern[i]))
            return false;
    return true;
}

// An HTML tag opener, matched without regard to case and followed by a blank or ">".
bool match_html(std::string_view data, std::size_t first_non_ws, std::string_view tag) {
    data.remove_prefix(first_non_ws);
    if (data.size() < tag.size() + 1) return false;
    for (std::size_t i = 0; i < tag.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(tag[i]);
        unsigned char d = static_cast<unsigned char>(data[i]);
        // Only letters of the tag are folded: clearing bit 0x20 turns 'h' (0x68) into 'H' (0x48),
        // so "<html>" matches "<HTML", while '<', '!' and '-' must match exactly.
        if (b >= 'A' && b <= 'Z') d &= 0xDF;
        if (b != d) return false;
    }
    // The size check above guarantees this byte exists: "<p>" matches "<P", while "<pre>" does not
    // because 'r' follows.
    char end = data[tag.size()];
    return end == ' ' || end == '>';
}

// An ISO base media file whose "ftyp" box names an "mp4" brand.
bool match_mp4(std::string_view data) {
    // Twelve bytes hold the box size, "ftyp" and the major brand.
    if (data.size() < 12) return false;
    auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(data[i]));
    };
    // The box size is the first four bytes, big-endian; the whole box must lie within the sniffed
    // data and be a multiple of four.
    std::uint32_t box_size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    if (data.size() < box_size || box_size % 4 != 0) return false;
    if (data.substr(4, 4) != "ftyp") return false;
    // Brand slots are four bytes apart from offset 8; for a 24-byte box, offsets 8, 16 and 20 are
    // tried and 12 skipped. Since box_size is a multiple of four and no larger than data, each
    // slot read stays in range.
    for (std::size_t st = 8; st < box_size; st += 4) {
        if (st == 12) continue;  // the minor version, not a brand
        if (data.substr(st, 3) == "mp4") return true;
    }
    return false;
}

// Tried before the rules table, each with whitespace skipped and case folded; "<!--" also needs a
// following blank or '>'.
constexpr std::array html_tags{
    "<!DOCTYPE HTML"sv,
    "<HTML"sv,
    "<HEAD"sv,
    "<SCRIPT"sv,
    "<IFRAME"sv,
    "<H1"sv,
    "<DIV"sv,
    "<FONT"sv,
    "<TABLE"sv,
    "<A"sv,
    "<STYLE"sv,
    "<TITLE"sv,
    "<B"sv,
    "<BODY"sv,
    "<BR"sv,
    "<P"sv,
    "<!--"sv,
};

constexpr std::string_view html_type = "text/html; charset=utf-8";

// The table in the standard's order, after the HTML openers; the first match wins.
struct Rule {
    // kind selects which member is read; the mp4 rule keeps its type in exact.type and has no
    // signature.
    enum class Kind { exact, masked, mp4 } kind;
    Exact exact;
    Masked masked;
};

constexpr Rule exact(std::string_view sig, std::string_view type) {
    return {Rule::Kind::exact, {sig, type}, {}};
}
constexpr Rule masked(std::string_view mask, std::string_view pattern, bool skip_ws,
                      std::string_view type) {
    return {Rule::Kind::masked, {}, {mask, pattern, skip_ws, type}};
}

// Order matters where signatures overlap: the first rule that matches is returned.
constexpr std::array rules{
    masked("\xFF\xFF\xFF\xFF\xFF"sv, "<?xml"sv, true, "text/xml; charset=utf-8"sv),
    exact("%PDF-"sv, "application/pdf"sv),
    exact("%!PS-Adobe-"sv, "application/postscript"sv),
    // Byte order marks.
    masked("\xFF\xFF\x00\x00"sv, "\xFE\xFF\x00\x00"sv, false, "text/plain; charset=utf-16be"sv),
    masked("\xFF\xFF\x00\x00"sv, "\xFF\xFE\x00\x00"sv, false, "text/plain; charset=utf-16le"sv),
    masked("\xFF\xFF\xFF\x00"sv, "\xEF\xBB\xBF\x00"sv, false, "text/plain; charset=utf-8"sv),
    // Images.
    exact("\x00\x00\x01\x00"sv, "image/x-icon"sv),
    exact("\x00\x00\x02\x00"sv, "image/x-icon"sv),
    exact("BM"sv, "image/bmp"sv),
    exact("GIF87a"sv, "image/gif"sv),
    exact("GIF89a"sv, "image/gif"sv),
    masked("\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
           "RIFF\x00\x00\x00\x00WEBPVP"sv, false, "image/webp"sv),
    exact("\x89PNG\x0D\x0A\x1A\x0A"sv, "image/png"sv),
    exact("\xFF\xD8\xFF"sv, "image/jpeg"sv),
    // Audio and video.
    masked("\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
           "FORM\x00\x00\x00\x00"
           "AIFF"sv,
           false, "audio/aiff"sv),
    masked("\xFF\xFF\xFF"sv, "ID3"sv, false, "audio/mpeg"sv),
    masked("\xFF\xFF\xFF\xFF\xFF"sv, "OggS\x00"sv, false, "application/ogg"sv),
    masked("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "MThd\x00\x00\x00\x06"sv, false, "audio/midi"sv),
    masked("\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
           "RIFF\x00\x00\x00\x00"
           "AVI "sv,
           false, "video/avi"sv),
    masked("\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "RIFF\x00\x00\x00\x00WAVE"sv,
           false, "audio/wave"sv),
    Rule{Rule::Kind::mp4, {"", "video/mp4"sv}, {}},
    masked("\xFF\xFF\xFF\xFF"sv, "\x1A\x45\xDF\xA3"sv, false, "video/webm"sv),
    // Fonts.
    masked("\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
           "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv,
           "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
           "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"sv,
           false, "application/vnd.ms-fontobject"sv),
    exact("\x00\x01\x00\x00"sv, "font/ttf"sv),
    exact("OTTO"sv, "font/otf"sv),
    exact("ttcf"sv, "font/collection"sv),
    exact("wOFF"sv, "font/woff"sv),
    exact("wOF2"sv, "font/woff2"sv),
    // Archives.
    exact("\x1F\x8B\x08"sv, "application/x-gzip"sv),
    exact("PK\x03\x04"sv, "application/zip"sv),
    exact("Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"sv),
    exact("Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"sv),
    exact("\x00\x61\x73\x6D"sv, "application/wasm"sv),
};

// The bytes a signature of the table can begin with, where its first byte is fixed.
constexpr std::array<bool, 256> signature_starts = [] {
    std::array<bool, 256> starts{};
    for (const Rule& r : rules) {
        // Only rules whose first byte is fixed are recorded; a masked rule with a zero first mask
        // byte, and the mp4 rule, are caught by may_match_signature's own checks.
        if (r.kind == Rule::Kind::exact && !r.exact.sig.empty())
            starts[static_cast<unsigned char>(r.exact.sig[0])] = true;
        if (r.kind == Rule::Kind::masked && !r.masked.pattern.empty() &&
            static_cast<unsigned char>(r.masked.mask[0]) == 0xFF)
            starts[static_cast<unsigned char>(r.masked.pattern[0])] = true;
    }
    return starts;
}();

// Reports whether some rule of the table could match data: most answers are plain
// text that begins with none of the signatures, and need only the binary-byte scan.
bool may_match_signature(std::string_view data, std::size_t first_non_ws) {
    // Empty data matches nothing and sniffs as plain text.
    if (data.empty()) return false;
    // A '<' after whitespace covers the HTML openers and the XML rule, which skip whitespace and
    // so cannot be keyed by data[0].
    if (first_non_ws < data.size() && data[first_non_ws] == '<') return true;  // HTML, XML
    if (signature_starts[static_cast<unsigned char>(data[0])]) return true;
    // The two rules whose first byte is free: the font object's "LP" at 34 and mp4's box.
    if (data.size() >= 36 && data[34] == 'L' && data[35] == 'P') return true;
    // A false answer must mean no rule can match: a rule added to the table with a free first byte
    // needs its own check here.
    return data.size() >= 12 && data.substr(4, 4) == "ftyp";
}

}  // namespace

std::string_view sniff_content_type(std::string_view data) {
    // Truncation comes first, so the whitespace skip and every match see at most 512 bytes.
    if (data.size() > sniff_len) data = data.substr(0, sniff_len);
    std::size_t first_non_ws = 0;
    while (first_non_ws < data.size() && is_ws(static_cast<unsigned char>(data[first_non_ws])))
        ++first_non_ws;
    if (!may_match_signature(data, first_non_ws)) {
        for (std::size_t i = first_non_ws; i < data.size(); ++i)
            if (is_binary(static_cast<unsigned char>(data[i]))) return "application/octet-stream";
        return "text/plain; charset=utf-8";
    }

    // When the data passed the pre-check but no opener or rule matches, control falls through to
    // the binary scan below.
    for (std::string_view tag : html_tags)
        if (match_html(data, first_non_ws, tag)) return html_type;
    for (const Rule& r : rules) {
        switch (r.kind) {
            case Rule::Kind::exact:
                if (match_exact(data, r.exact)) return r.exact.type;
                break;
            case Rule::Kind::masked:
                if (match_masked(data, first_non_ws, r.masked)) return r.masked.type;
                break;
            case Rule::Kind::mp4:
                // The mp4 rule's type is stored in its exact member.
                if (match_mp4(data)) return r.exact.type;
                break;
        }
    }
    // Same decision as the fast path: any byte is_binary flags makes the data octet-stream, else
    // it is UTF-8 text.
    for (std::size_t i = first_non_ws; i < data.size(); ++i)
        if (is_binary(static_cast<unsigned char>(data[i]))) return "application/octet-stream";
    return "text/plain; charset=utf-8";
}

}  // namespace rookery::http
