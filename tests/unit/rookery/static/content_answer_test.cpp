/*
 * Drives answer_content, which writes a whole HTTP answer for shared in-memory bytes into a
 * ResponseWriter. It picks Content-Type from the extension or by sniffing, applies conditional
 * fields and Range, and answers 200, 206, 304, 412 or 416. The fixture registers the MIME table
 * for each test and reads results back through finish. The 36-byte body is digits then letters, so
 * offsets can be read straight from the expected text.
 */
#include "rookery/static/content_answer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "wire.hpp"

namespace rookery::static_files {
namespace {

using testing::Answer;
using testing::finish;

constexpr std::int64_t mtime_ns = 1700000000LL * 1'000'000'000;
constexpr const char* last_modified = "Tue, 14 Nov 2023 22:13:20 GMT";

class ContentAnswer : public ::testing::Test {
  protected:
    ContentAnswer() { register_mime_table(mime); }

    // Each call answers into the fixture's one writer w; tests needing further answers use fresh
    // writers such as w2 and w3.
    Answer answer(std::string_view method = "GET", std::string_view name = "static/site.css",
                  std::int64_t mtime = mtime_ns) {
        answer_content(method, request, w, Content{name, mtime, bytes}, mime);
        return finish(w, method == "HEAD");
    }

    MimeRegistry mime;
    http::Fields request;
    http::ResponseWriter w;
    // Held by shared pointer so the answer's body can refer to these bytes instead of copying
    // them.
    std::shared_ptr<const std::string> bytes =
        std::make_shared<const std::string>("0123456789abcdefghijklmnopqrstuvwxyz");
};

TEST_F(ContentAnswer, WholeContent) {
    const auto a = answer();
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.field("Content-Type"), "text/css; charset=utf-8");
    EXPECT_EQ(a.field("Content-Length"), "36");
    EXPECT_EQ(a.field("Accept-Ranges"), "bytes");
    EXPECT_EQ(a.field("Last-Modified"), last_modified);
    EXPECT_FALSE(a.has("Vary"));
    EXPECT_EQ(a.body, *bytes);
}

TEST_F(ContentAnswer, HeadHasTheFieldsAndNoBody) {
    const auto a = answer("HEAD");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.field("Content-Type"), "text/css; charset=utf-8");
    EXPECT_EQ(a.field("Content-Length"), "36");
    EXPECT_EQ(a.field("Accept-Ranges"), "bytes");
    EXPECT_EQ(a.field("Last-Modified"), last_modified);
    EXPECT_EQ(a.body, "");
}

TEST_F(ContentAnswer, TheBodyReferencesTheSharedBytes) {
    answer_content("GET", request, w, Content{"a.css", mtime_ns, bytes}, mime);
    std::string head;
    std::vector<boost::asio::const_buffer> out;
    // Committing gives two buffers, and the second must point at the shared string's own storage,
    // showing the body was not copied.
    http::detail::Committer::finish(w, http::RequestFacts{}, head, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].data(), bytes->data());
}

TEST_F(ContentAnswer, ZeroModificationTimeSendsNoLastModified) {
    request.add("If-Modified-Since", last_modified);
    // A zero modification time counts as unknown: no Last-Modified is sent and If-Modified-Since
    // cannot produce a 304.
    const auto a = answer("GET", "a.css", 0);
    EXPECT_EQ(a.status, 200);
    EXPECT_FALSE(a.has("Last-Modified"));
}

TEST_F(ContentAnswer, TypeFromTheExtensionElseSniffed) {
    // Only the last path element's extension counts, and lookup ignores case. "dir.v2/site.CSS" is
    // therefore CSS, while "dir.css/README" has no extension and is sniffed as plain text.
    EXPECT_EQ(answer("GET", "dir.v2/site.CSS").field("Content-Type"), "text/css; charset=utf-8");
    http::ResponseWriter w2;
    answer_content("GET", request, w2, Content{"dir.css/README", mtime_ns, bytes}, mime);
    EXPECT_EQ(finish(w2).field("Content-Type"), "text/plain; charset=utf-8");
    http::ResponseWriter w3;
    // The explicit length keeps the two NUL bytes; the extension is unregistered, so the type
    // comes from sniffing the content.
    auto png = std::make_shared<const std::string>(std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    answer_content("GET", request, w3, Content{"logo.unknownext", mtime_ns, png}, mime);
    EXPECT_EQ(finish(w3).field("Content-Type"), "image/png");
}

TEST_F(ContentAnswer, SingleRange) {
    request.add("Range", "bytes=0-9");
    const auto a = answer();
    EXPECT_EQ(a.status, 206);
    EXPECT_EQ(a.field("Content-Range"), "bytes 0-9/36");
    EXPECT_EQ(a.field("Content-Length"), "10");
    EXPECT_EQ(a.field("Content-Type"), "text/css; charset=utf-8");
    EXPECT_EQ(a.body, "0123456789");
}

TEST_F(ContentAnswer, SeveralRangesAreMultipart) {
    // "-3" on 36 bytes is start 33, length 3, so the second part is "xyz" at bytes 33-35.
    request.add("Range", "bytes=0-1, -3");
    const auto a = answer();
    EXPECT_EQ(a.status, 206);
    const std::string type = a.field("Content-Type");
    const std::string prefix = "multipart/byteranges; boundary=";
    ASSERT_TRUE(type.starts_with(prefix)) << type;
    const std::string boundary = type.substr(prefix.size());
    // The boundary is 60 characters but otherwise unpredictable, so the expected body uses the one
    // read from Content-Type.
    EXPECT_EQ(boundary.size(), 60u);
    const std::string expected = "--" + boundary +
                                 "\r\nContent-Range: bytes 0-1/36\r\n"
                                 "Content-Type: text/css; charset=utf-8\r\n\r\n01"
                                 "\r\n--" +
                                 boundary +
                                 "\r\nContent-Range: bytes 33-35/36\r\n"
                                 "Content-Type: text/css; charset=utf-8\r\n\r\nxyz"
                                 "\r\n--" +
                                 boundary + "--\r\n";
    EXPECT_EQ(a.body, expected);
    EXPECT_EQ(a.field("Content-Length"), std::to_string(expected.size()));
    EXPECT_FALSE(a.has("Content-Range"));
}

TEST_F(ContentAnswer, UnsatisfiableRange) {
    request.add("Range", "bytes=100-200");
    const auto a = answer();
    EXPECT_EQ(a.status, 416);
    EXPECT_EQ(a.field("Content-Range"), "bytes */36");
    EXPECT_EQ(a.field("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(a.field("X-Content-Type-Options"), "nosniff");
    EXPECT_FALSE(a.has("Last-Modified"));
    EXPECT_EQ(a.body, "invalid range: failed to overlap\n");
}

TEST_F(ContentAnswer, MalformedRange) {
    request.add("Range", "bytes=9-1");
    const auto a = answer();
    EXPECT_EQ(a.status, 416);
    EXPECT_FALSE(a.has("Content-Range"));
    EXPECT_EQ(a.body, "invalid range\n");
}

TEST_F(ContentAnswer, RangesLargerThanTheContentAreIgnored) {
    // Together these ranges ask for 72 bytes of a 36-byte body, so the whole content is sent with
    // 200.
    request.add("Range", "bytes=0-35, 0-35");
    const auto a = answer();
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, *bytes);
}

TEST_F(ContentAnswer, IfRangeWithAnotherDateSendsTheWhole) {
    request.add("Range", "bytes=0-9");
    request.add("If-Range", "Tue, 14 Nov 2023 22:13:21 GMT");
    const auto a = answer();
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, *bytes);
}

TEST_F(ContentAnswer, NotModified) {
    request.add("If-Modified-Since", last_modified);
    // A Content-Length set beforehand must be removed from the 304, which carries no body and no
    // Content-Type.
    w.header().set("Content-Length", "36");
    const auto a = answer();
    EXPECT_EQ(a.status, 304);
    EXPECT_FALSE(a.has("Content-Type"));
    EXPECT_FALSE(a.has("Content-Length"));
    EXPECT_EQ(a.field("Last-Modified"), last_modified);
    EXPECT_EQ(a.body, "");
}

TEST_F(ContentAnswer, PreconditionFailedPromisesNoBody) {
    request.add("If-Unmodified-Since", "Tue, 14 Nov 2023 22:13:19 GMT");
    w.header().set("Content-Length", "36");
    const auto a = answer();
    EXPECT_EQ(a.status, 412);
    EXPECT_EQ(a.field("Content-Length"), "0");
    EXPECT_EQ(a.body, "");
}

TEST_F(ContentAnswer, EncodedContentGetsNoContentLength) {
    // A Content-Encoding already on the writer is kept, and the range is cut from the bytes as
    // given.
    w.header().set("Content-Encoding", "gzip");
    request.add("Range", "bytes=2-3");
    const auto a = answer();
    EXPECT_EQ(a.status, 206);
    EXPECT_EQ(a.field("Content-Encoding"), "gzip");
    EXPECT_EQ(a.field("Content-Range"), "bytes 2-3/36");
    EXPECT_EQ(a.field("Content-Length"), "2");  // the server's own framing of a short body
    EXPECT_EQ(a.body, "23");
}

TEST(ExtensionOf, LastElementOnly) {
    // The extension starts at the last dot of the last element, and a leading dot counts.
    EXPECT_EQ(extension_of("a/b.tar.gz"), ".gz");
    EXPECT_EQ(extension_of("a.d/b"), "");
    EXPECT_EQ(extension_of(".htaccess"), ".htaccess");
    EXPECT_EQ(extension_of("x."), ".");
}

}  // namespace
}  // namespace rookery::static_files
