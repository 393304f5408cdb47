/*
 * Checks sniff_content_type, which maps the leading bytes of a body to a MIME type string, first
 * against a table of inputs paired with the expected type, then for the size of the window it
 * inspects. Each table row runs under a trace of its input, so a failing row can be told apart
 * from the rest.
 */
#include "rookery/http/sniff.hpp"

#include <gtest/gtest.h>

#include <string>

namespace rookery::http {

using namespace std::string_literals;

TEST(Sniff, Table) {
    struct Case {
        std::string data;
        const char* type;
    };
    // Rows holding NUL bytes use the s suffix so the std::string keeps every byte, since a plain
    // literal would end at the first NUL. The text rows show tab, CR, LF, form feed, ESC and DEL
    // passing as text, while \x0b, \x00, \x0e, \x1c or \x1f make the data binary. For HTML,
    // leading whitespace is skipped and tag case is ignored. A tag counts only when a space or '>'
    // follows its name, which is why <htmlx>, <br/> and the bare <html fall back to plain text.
    const Case cases[] = {
        {"", "text/plain; charset=utf-8"},
        {"hello go", "text/plain; charset=utf-8"},
        {"you request pos data is x\x1b\t\r\n\x0c", "text/plain; charset=utf-8"},
        {"x\x0b"s, "application/octet-stream"},
        {"x\x00"s, "application/octet-stream"},
        {"x\x1c"s, "application/octet-stream"},
        {"x\x1f"s, "application/octet-stream"},
        {"x\x0e"s, "application/octet-stream"},
        {"x\x7f", "text/plain; charset=utf-8"},
        {"<html><body>", "text/html; charset=utf-8"},
        {"  \n<HTML>", "text/html; charset=utf-8"},
        {"<!DOCTYPE html>\n<html>", "text/html; charset=utf-8"},
        {"<!-- c -->", "text/html; charset=utf-8"},
        {"<p>x</p>", "text/html; charset=utf-8"},
        {"<a href=x>", "text/html; charset=utf-8"},
        {"<br/>", "text/plain; charset=utf-8"},  // "/" does not end an opener
        {"<htmlx>", "text/plain; charset=utf-8"},
        {"<html", "text/plain; charset=utf-8"},  // nothing after the tag name
        {"\n<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
        {"%PDF-1.4", "application/pdf"},
        {"%!PS-Adobe-3.0", "application/postscript"},
        {"\xFE\xFF\x00\x41"s, "text/plain; charset=utf-16be"},
        {"\xFF\xFE\x41\x00"s, "text/plain; charset=utf-16le"},
        {"\xEF\xBB\xBFhi", "text/plain; charset=utf-8"},
        {"\x00\x00\x01\x00"s, "image/x-icon"},
        {"BM....", "image/bmp"},
        {"GIF87a", "image/gif"},
        {"GIF89a...", "image/gif"},
        {"RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
        {"\x89PNG\x0D\x0A\x1A\x0A", "image/png"},
        {"\xFF\xD8\xFF\xE0", "image/jpeg"},
        {"FORM\x00\x00\x00\x00"
         "AIFF"s,
         "audio/aiff"},
        {"ID3\x03", "audio/mpeg"},
        {"OggS\x00\x02"s, "application/ogg"},
        {"MThd\x00\x00\x00\x06\x00"s, "audio/midi"},
        {"RIFF\x00\x00\x00\x00"
         "AVI LIST"s,
         "video/avi"},
        {"RIFF\x24\x00\x00\x00WAVEfmt "s, "audio/wave"},
        {"\x00\x00\x00\x18"
         "ftypmp42\x00\x00\x00\x00"
         "isommp42"s,
         "video/mp4"},
        {"\x1A\x45\xDF\xA3\x01"s, "video/webm"},
        {std::string(34, '\0') + "LP", "application/vnd.ms-fontobject"},
        {"\x00\x01\x00\x00\x00"s, "font/ttf"},
        {"OTTO\x00"s, "font/otf"},
        {"ttcf\x00"s, "font/collection"},
        {"wOFF\x00"s, "font/woff"},
        {"wOF2\x00"s, "font/woff2"},
        {"\x1F\x8B\x08\x00"s, "application/x-gzip"},
        {"PK\x03\x04"s, "application/zip"},
        {"Rar!\x1A\x07\x00"s, "application/x-rar-compressed"},
        {"Rar!\x1A\x07\x01\x00"s, "application/x-rar-compressed"},
        {"\x00\x61\x73\x6D\x01"s, "application/wasm"},
        {"\x00\x00\x00\x00"s, "application/octet-stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(sniff_content_type(c.data), c.type);
    }
}

// Only bytes 0 to 511 are examined. With 512 'a' bytes, the \x01 sits at index 512, outside the
// window, so the body stays text. With 511 'a' bytes, it sits at index 511, inside the window, and
// the body becomes binary.
TEST(Sniff, LooksAtTheFirst512BytesOnly) {
    std::string text(512, 'a');
    EXPECT_EQ(sniff_content_type(text + "\x01"), "text/plain; charset=utf-8");
    EXPECT_EQ(sniff_content_type(std::string(511, 'a') + "\x01"), "application/octet-stream");
}

}  // namespace rookery::http
