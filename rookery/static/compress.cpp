/*
 * Compresses a whole buffer in one call with zlib, choosing the gzip or zlib wrapper through
 * deflateInit2's window bits; any other encoding name gets a copy of the input.
 */
#include "rookery/static/compress.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace rookery::static_files {

namespace {

// deflateInit2's window bits: 15 is the zlib wrapper, 15 + 16 the gzip wrapper.
constexpr int zlib_window = 15;
constexpr int gzip_window = 15 + 16;
constexpr int memory_level = 8;  // zlib's default

std::string deflate_all(std::string_view data, int window_bits) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, memory_level,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflate init failed");
    // deflateBound is enough for the whole output; the loop grows it only for input
    // past 4 GiB, which zlib's 32-bit counters take in slices.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    // avail_in and avail_out are uInt, so each hands zlib at most this many bytes at a time.
    constexpr std::size_t slice = std::numeric_limits<uInt>::max();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    std::size_t in_left = data.size();
    int rc = Z_OK;
    do {
        if (z.avail_in == 0) {
            z.avail_in = static_cast<uInt>(std::min(in_left, slice));
            in_left -= z.avail_in;
        }
        if (z.avail_out == 0) {
            const std::size_t used = z.total_out;
            // Output full but the stream not finished: the buffer doubles plus 64 bytes and zlib
            // writes on into its unused tail.
            if (used == out.size()) out.resize(out.size() * 2 + 64);
            z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
            z.avail_out = static_cast<uInt>(std::min(out.size() - used, slice));
        }
        // Z_FINISH only once the last slice is handed over. Z_BUF_ERROR only means no progress was
        // possible, so the loop refills input or output and calls again.
        rc = deflate(&z, in_left == 0 ? Z_FINISH : Z_NO_FLUSH);
    } while (rc == Z_OK || rc == Z_BUF_ERROR);
    // Total and message are read before deflateEnd ends the stream.
    const auto total = z.total_out;
    const char* message = z.msg;
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        throw std::runtime_error(message != nullptr ? message : "deflate failed");
    // The buffer was sized by the bound, so it is cut to the bytes actually written.
    out.resize(total);
    return out;
}

}  // namespace

std::string compress(std::string_view data, std::string_view encoding) {
    if (encoding == "gzip") return deflate_all(data, gzip_window);
    if (encoding == "deflate") return deflate_all(data, zlib_window);
    return std::string(data);
}

}  // namespace rookery::static_files
