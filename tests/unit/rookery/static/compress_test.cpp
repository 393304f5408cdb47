/*
 * Checks compress, which packs text in the gzip or zlib format chosen by name and returns the
 * input unchanged for other names. Each packed result is unpacked again with zlib's inflate and
 * compared with the input.
 */
#include "rookery/static/compress.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace rookery::static_files {
namespace {

// Inflates data with the given window bits (31: gzip only, 15: zlib only).
std::string inflate_all(const std::string& data, int window_bits) {
    // Output room is a fixed 1 MiB and inflate runs once with Z_FINISH, so one call must reach the
    // stream end; the roughly 42 KB sample fits well inside.
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, window_bits), Z_OK);
    std::string out(1 << 20, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    // total_out counts the bytes written, so resizing trims the unused room.
    out.resize(z.total_out);
    inflateEnd(&z);
    EXPECT_EQ(rc, Z_STREAM_END);
    return out;
}

std::string sample() {
    std::string text;
    // i % 97 repeats the lines, giving text that compresses well enough for the quarter-size check
    // below.
    for (int i = 0; i < 2000; ++i) text += "body { color: #" + std::to_string(i % 97) + "; }\n";
    return text;
}

TEST(Compress, GzipIsRfc1952) {
    const auto text = sample();
    const auto packed = compress(text, "gzip");
    ASSERT_GT(packed.size(), 10u);
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8b);
    EXPECT_EQ(packed[8], '\x02');  // XFL 2: the compressor used its slowest, best level
    EXPECT_LT(packed.size(), text.size() / 4);
    EXPECT_EQ(inflate_all(packed, 15 + 16), text);
}

TEST(Compress, DeflateIsTheZlibFormatRfc1950) {
    const auto text = sample();
    const auto packed = compress(text, "deflate");
    ASSERT_GT(packed.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x78);
    EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0xda);  // FLEVEL 3: best compression
    EXPECT_EQ(inflate_all(packed, 15), text);
}

TEST(Compress, EmptyInputAndOtherNames) {
    // Even empty input must give a complete stream, since inflate_all expects Z_STREAM_END.
    EXPECT_EQ(inflate_all(compress("", "gzip"), 31), "");
    EXPECT_EQ(inflate_all(compress("", "deflate"), 15), "");
    EXPECT_EQ(compress("abc", ""), "abc");
    EXPECT_EQ(compress("abc", "br"), "abc");
}

}  // namespace
}  // namespace rookery::static_files
