/*
 * Checks the FastCGI wire helpers: parse_pairs and append_pair for name-value pairs,
 * append_records for splitting content into records, parse_header for reading a record header, and
 * append_end_request and parse_begin_request for the two fixed bodies.
 */
#include "rookery/fcgi/record.hpp"

#include <gtest/gtest.h>

namespace rookery::fcgi {

namespace {

// Builds a byte string from small integers, so wire layouts can be written as numbers.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

}  // namespace

TEST(Pairs, Decoding) {
    const std::string long_value(200, 'v');
    struct Case {
        const char* name;
        std::string wire;
        bool ok;
        Pairs pairs;
    };
    // A length below 128 takes one byte, and one with the high bit set takes four. Every row
    // either fails or decodes whole, and the limit of 255 passed below rejects a 256-byte value
    // even when all its bytes are present.
    const Case cases[] = {
        {"one-byte lengths", bytes({4, 3}) + "NAMEabc", true, {{"NAME", "abc"}}},
        {"four-byte length", bytes({1, 0x80, 0, 0, 200}) + "N" + long_value, true, {{"N", long_value}}},
        {"empty value, as FCGI_GET_VALUES asks", bytes({2, 0}) + "AB" + bytes({1, 0}) + "C", true,
         {{"AB", ""}, {"C", ""}}},
        {"nothing", "", true, {}},
        {"value runs past the end", bytes({1, 9}) + "Nabc", false, {}},
        {"four-byte length cut short", bytes({1, 0x80, 0}), false, {}},
        {"name length alone", bytes({3}), false, {}},
        {"length over the limit although the bytes are there",
         bytes({1, 0x80, 0, 1, 0}) + "N" + std::string(256, 'x'), false, {}},
        {"length near 2^31", bytes({0xff, 0xff, 0xff, 0xff, 0}), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pairs out;
        EXPECT_EQ(parse_pairs(c.wire, 255, out), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, c.pairs);
            std::string again;
            // Re-encoding the decoded pairs must give back the exact input, so the encoder has to
            // choose the same one- or four-byte length forms the decoder read.
            for (const auto& [n, v] : out) append_pair(again, n, v);
            EXPECT_EQ(again, c.wire) << "encodes back the same";
        }
    }
}

TEST(Records, LongContentIsSplitAndEmptyContentIsOneRecord) {
    std::string out;
    // max_content + 10 bytes cannot fit in one record, so two come out, each with its own header:
    // the first full and the second holding the 10 left over.
    append_records(out, RecordType::stdout_, 7, std::string(max_content + 10, 'a'));
    ASSERT_EQ(out.size(), 2 * header_size + max_content + 10);
    RecordHeader first = parse_header(out);
    EXPECT_EQ(first.version, 1);
    EXPECT_EQ(first.type, static_cast<std::uint8_t>(RecordType::stdout_));
    EXPECT_EQ(first.request_id, 7);
    EXPECT_EQ(first.content_length, max_content);
    RecordHeader second = parse_header(std::string_view(out).substr(first.size()));
    EXPECT_EQ(second.content_length, 10);

    // Empty content still yields one header-only record rather than nothing.
    out.clear();
    append_records(out, RecordType::stdout_, 258, {});
    EXPECT_EQ(out, bytes({1, 6, 1, 2, 0, 0, 0, 0}));
}

TEST(Records, EndRequestAndBeginRequestBodies) {
    std::string out;
    append_end_request(out, 1, 0x01020304, ProtocolStatus::unknown_role);
    EXPECT_EQ(out, bytes({1, 3, 0, 1, 0, 8, 0, 0, 1, 2, 3, 4, 3, 0, 0, 0}));

    auto begin = parse_begin_request(bytes({0, 1, 1, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(begin);
    EXPECT_EQ(begin->role, role_responder);
    EXPECT_EQ(begin->flags, flag_keep_conn);
    // A body shorter than the fixed begin-request size is refused.
    EXPECT_FALSE(parse_begin_request(bytes({0, 1, 1})));
}

}  // namespace rookery::fcgi
