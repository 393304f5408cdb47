// POST "/getuser" echoes the "data" parameter: how the form is decoded from the URL
// query, URL-encoded and multipart bodies, and how the answer is framed.
#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

using namespace e2e;

// The fixed start of every /getuser answer, 24 bytes long; each expected body below is this
// followed by the echoed value or by "no data".
const std::string prefix = "you request pos data is ";
const std::string urlencoded = "Content-Type: application/x-www-form-urlencoded\r\n";

// Wraps one part in the XyZ boundary: an opening delimiter, the part's headers and content, then
// the closing "--XyZ--" delimiter. The boundary has to match the one named in multipart_type.
std::string multipart_body(const std::string& field_part) {
    return "--XyZ\r\n" + field_part + "\r\n--XyZ--\r\n";
}
const std::string multipart_type = "Content-Type: multipart/form-data; boundary=XyZ\r\n";

class GetUser : public ::testing::Test {
protected:
    // Each test gets its own work directory, port and running program. The Server is held by
    // pointer so that it is built only after the config naming port_ has been written.
    void SetUp() override {
        port_ = free_port();
        dir_.write("conf/app.conf", listen_conf(port_));
        server_ = std::make_unique<Server>(dir_, port_);
    }
    // Records a failure when no answer could be parsed, but still returns an empty Response, so
    // the caller's EXPECT lines report mismatches instead of throwing on value().
    Response post(std::string_view target, std::string_view headers = {}, std::string_view body = {}) {
        auto r = fetch(port_, request("POST", target, headers, body));
        EXPECT_TRUE(r.has_value());
        return r.value_or(Response{});
    }
    WorkDir dir_;
    unsigned short port_ = 0;
    std::unique_ptr<Server> server_;
};

TEST_F(GetUser, EchoesTheDataParameter) {
    struct Case {
        const char* target;
        std::string headers;
        std::string body;
        std::string echo;
    };
    const std::string text_part = "Content-Disposition: form-data; name=\"data\"\r\n\r\nb";
    // The cases pin down the rules. A urlencoded body wins over the query. A query value wins over
    // a multipart one. Only the first "data" counts, and ";" ends a value. The name is
    // case-sensitive. Empty or undecodable values and file parts give "no data". A broken
    // multipart body falls back to the query.
    const Case cases[] = {
        {"/getuser?data=abc", "", "", "abc"},
        {"/getuser", urlencoded, "data=abc", "abc"},
        {"/getuser?data=q", urlencoded, "data=b", "b"},
        {"/getuser?data=q", multipart_type, multipart_body(text_part), "q"},
        {"/getuser", multipart_type, multipart_body(text_part), "b"},
        {"/getuser", multipart_type,
         multipart_body("Content-Disposition: form-data; name=\"data\"; filename=\"f.txt\"\r\n\r\nfile"), "no data"},
        {"/getuser", urlencoded, "other=1", "no data"},
        {"/getuser", urlencoded, "data=", "no data"},
        {"/getuser", urlencoded, "data", "no data"},
        {"/getuser", urlencoded, "data=+", " "},
        {"/getuser", urlencoded, "data=a&data=b", "a"},
        {"/getuser", urlencoded, "data=a;b", "a"},
        {"/getuser", urlencoded, "data=%zz", "no data"},
        {"/getuser", urlencoded, "data=%41", "A"},
        {"/getuser", urlencoded, "Data=abc", "no data"},
        {"/getuser", urlencoded, "data=%3Cscript%3E%22", "<script>\""},
        {"/getuser", "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n", "data=x", "x"},
        {"/getuser", "Content-Type: text/plain\r\n", "data=x", "no data"},
        {"/getuser", multipart_type, "--XyZ\r\nbroken", "no data"},
        {"/getuser?data=q", multipart_type, "--XyZ\r\nbroken", "q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.body);
        Response r = post(c.target, c.headers, c.body);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, prefix + c.echo);
    }
}

TEST_F(GetUser, AnswerFraming) {
    Response r = post("/getuser?data=abc");
    EXPECT_EQ(r.header("Content-Type").value_or(""), "text/plain; charset=utf-8");
    // 27 is the 24-byte prefix plus the 3 bytes of "abc".
    EXPECT_EQ(r.header("Content-Length").value_or(""), "27");
    EXPECT_FALSE(r.header("Set-Cookie").has_value());

    // A control character in the echoed value switches the answer to a binary Content-Type.
    Response control = post("/getuser", urlencoded, "data=%01");
    EXPECT_EQ(control.header("Content-Type").value_or(""), "application/octet-stream");

    // The 24 prefix bytes plus 2024 echoed bytes make a 2048-byte answer, still sent with
    // Content-Length. One byte more, 2049, goes out chunked with no length.
    Response at_limit = post("/getuser", urlencoded, "data=" + std::string(2024, 'x'));
    EXPECT_EQ(at_limit.header("Content-Length").value_or(""), "2048");
    EXPECT_FALSE(at_limit.chunked);
    Response past_limit = post("/getuser", urlencoded, "data=" + std::string(2025, 'x'));
    EXPECT_TRUE(past_limit.chunked);
    EXPECT_FALSE(past_limit.header("Content-Length").has_value());
    EXPECT_EQ(past_limit.body.size(), 2049u);
}

TEST_F(GetUser, OversizedUrlEncodedBodyGivesNoValues) {
    // The pad value alone is 10 MiB plus one byte. Past that size, even the leading data=big is
    // not decoded, and the query has no data either.
    std::string body = "data=big&pad=" + std::string((10 << 20) + 1, 'p');
    Response r = post("/getuser?x=1", urlencoded, body);
    EXPECT_EQ(r.body, prefix + "no data");
}

TEST(GetUserCopy, CopiedBodiesAndGzipBodies) {
    WorkDir dir;
    unsigned short port = free_port();
    dir.write("conf/app.conf", listen_conf(port, "CopyRequestBody = true\nMaxMemory = 8\n"));
    Server server(dir, port);
    // Only MaxMemory bytes of the body are copied: "data=abcdef" is cut to "data=abc".
    auto r = fetch(port, request("POST", "/getuser", urlencoded, "data=abcdef"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, prefix + "abc");
    // A gzip body is inflated into the copy. "data=gz" compressed by gzip:
    const std::string gz("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\x49\x2c\x49\xb4\x4d\xaf\x02\x00\x9f\xae\x2a\x18\x07\x00\x00\x00", 27);
    // The Content-Length counts the compressed bytes. The echo shows that the value was read from
    // the inflated copy.
    r = fetch(port, request("POST", "/getuser", urlencoded + "Content-Encoding: gzip\r\n", gz));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, prefix + "gz");
}

}  // namespace
