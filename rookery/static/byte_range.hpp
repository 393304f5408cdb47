#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rookery::static_files {

// One satisfiable range of a representation: bytes [start, start + length).
struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t length = 0;

    // The Content-Range value for a representation of size bytes: "bytes 0-9/100".
    std::string content_range(std::uint64_t size) const;
};

// How a Range field reads against a representation of a given size (RFC 7233).
enum class RangeVerdict {
    whole,          // no Range field, or one of another unit: send everything
    ranges,         // the satisfiable ranges are in the list
    invalid,        // a "bytes=" field that does not parse: 416 "invalid range"
    unsatisfiable,  // no range overlaps the representation: 416 with "bytes */size"
};

// Reads the Range field value against size bytes into ranges (satisfiable ones only,
// in request order, suffix ranges and ends past the size clipped). Pure.
RangeVerdict parse_range(std::string_view value, std::uint64_t size,
                         std::vector<ByteRange>& ranges);

}  // namespace rookery::static_files
