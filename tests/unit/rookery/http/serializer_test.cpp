/*
 * Runs handler lambdas against a ResponseWriter, then finishes the response through the
 * Committer's finish or finish_cgi and compares the head, the body buffers and the keep-alive
 * verdict with the expected bytes. serialise binds an error-log sink before the handler runs,
 * because finish reports problems through it. It also blanks the Date value so that heads compare
 * byte for byte. The cases cover the sniffed content type, the switch from Content-Length to
 * chunked past 2048 bytes, bodiless statuses, HEAD, HTTP/1.0 keep-alive, framing fields set by the
 * handler, and the CGI form, which starts with a Status field.
 */
#include "rookery/http/serializer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace rookery::http {

namespace {

struct Wire {
    std::string head;  // with the Date field's value blanked
    std::string body;
    // The value finish returned, which says whether the connection may carry another request.
    bool keep_alive;
};

// An empty facts value gives an HTTP/1.1 answer that is kept alive, as the first case shows. When
// log is given, it collects each error line.
Wire serialise(const std::function<void(ResponseWriter&)>& handler, RequestFacts facts = {},
               std::vector<std::string>* log = nullptr) {
    ResponseWriter w;
    // Only the sink's address is bound, so the sink must outlive finish. It forwards each line
    // into log when a log is given.
    std::function<void(std::string_view)> sink = [log](std::string_view m) {
        if (log) log->emplace_back(m);
    };
    detail::Committer::bind_error_log(w, &sink);
    handler(w);
    std::string head;
    std::vector<boost::asio::const_buffer> out;
    Wire wire;
    // head receives the status line and the fields. The body is gathered from out starting at
    // index 1, because the first buffer is taken to be the head's.
    wire.keep_alive = detail::Committer::finish(w, facts, head, out);
    for (std::size_t i = 1; i < out.size(); ++i)
        wire.body.append(static_cast<const char*>(out[i].data()), out[i].size());
    std::size_t date = head.find("Date: ");
    // A Date value is 29 characters long, for example "Sun, 06 Nov 1994 08:49:37 GMT". Replacing
    // those 29 characters after "Date: " with "*" keeps the clock out of the expected heads, and
    // it hides a Date set by the handler too.
    if (date != std::string::npos) head.replace(date + 6, 29, "*");
    wire.head = head;
    return wire;
}

}  // namespace

TEST(Serializer, Framing) {
    struct Case {
        const char* name;
        std::function<void(ResponseWriter&)> handler;
        RequestFacts facts;
        std::string head;
        std::string body;
        bool keep_alive;
    };
    // A body of 2048 bytes or fewer gets Content-Length. The 3000-byte body goes chunked, and its
    // one chunk-size line, "bb8" (0xbb8 = 3000), ends the head string; the body buffers carry the
    // data and the terminating zero chunk.
    const Case cases[] = {
        {"short body",
         [](ResponseWriter& w) { w.write("hello go"); },
         {},
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nDate: *\r\n"
         "Content-Length: 8\r\n\r\n",
         "hello go",
         true},
        {"handler fields in canonical form, own type and date kept",
         [](ResponseWriter& w) {
             // Names set in lower case go out in canonical form ("X-A"). A set Content-Type stops
             // sniffing, the handler's Date replaces the server's, and the two adds stay as two
             // lines in order.
             w.header().set("content-type", "text/css");
             w.header().set("date", "Sun, 06 Nov 1994 08:49:37 GMT");
             w.header().add("x-a", "1");
             w.header().add("x-a", "2");
             w.write("a{}");
         },
         {},
         "HTTP/1.1 200 OK\r\nContent-Type: text/css\r\nDate: *\r\nX-A: 1\r\nX-A: 2\r\n"
         "Content-Length: 3\r\n\r\n",
         "a{}",
         true},
        {"unknown status",
         [](ResponseWriter& w) { w.write_header(599); },
         {},
         "HTTP/1.1 599 status code 599\r\nDate: *\r\nContent-Length: 0\r\n\r\n",
         "",
         true},
        {"304 drops length and type",
         [](ResponseWriter& w) {
             // A 304 drops the handler's Content-Type and Content-Length and gets no
             // Content-Length: 0. Other fields such as ETag still go out, with the name
             // canonicalised to "Etag".
             w.header().set("Content-Type", "text/css");
             w.header().set("Content-Length", "10");
             w.header().set("ETag", "\"x\"");
             w.write_header(304);
         },
         {},
         "HTTP/1.1 304 Not Modified\r\nEtag: \"x\"\r\nDate: *\r\n\r\n",
         "",
         true},
        {"chunked beyond 2048",
         [](ResponseWriter& w) { w.write(std::string(3000, 'z')); },
         {},
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Transfer-Encoding: chunked\r\nDate: *\r\n\r\nbb8\r\n",
         std::string(3000, 'z') + "\r\n0\r\n\r\n",
         true},
        {"handler's transfer coding is not ours to send",
         [](ResponseWriter& w) {
             // The handler's Transfer-Encoding is removed and the server frames the body itself.
             // Here it uses Content-Length, since 3 bytes are under the chunking threshold.
             w.header().set("Transfer-Encoding", "gzip");
             w.write("abc");
         },
         {},
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nDate: *\r\n"
         "Content-Length: 3\r\n\r\n",
         "abc",
         true},
        {"no sniffing of encoded content",
         [](ResponseWriter& w) {
             // With Content-Encoding set, no Content-Type is sniffed from the bytes.
             w.header().set("Content-Encoding", "gzip");
             w.write("\x1f\x8b\x08");
         },
         {},
         "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nDate: *\r\nContent-Length: 3\r\n\r\n",
         "\x1f\x8b\x08",
         true},
        {"HTTP/1.0 keep-alive with a declared length",
         [](ResponseWriter& w) {
             // On HTTP/1.0 with keep-alive, the declared length of 3 holds. The 3000-byte write
             // adds nothing, and the 3-byte write fills the length. Connection: keep-alive is
             // echoed, and the declared Content-Length keeps its place ahead of the sniffed type.
             w.header().set("Content-Length", "3");
             w.write(std::string(3000, 'z'));
             w.write("abc");
         },
         {false, 10, true},
         "HTTP/1.0 200 OK\r\nContent-Length: 3\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Connection: keep-alive\r\nDate: *\r\n\r\n",
         "abc",
         true},
        {"HTTP/1.0 keep-alive cut short of its declared length",
         [](ResponseWriter& w) {
             // Falling short of the declared 5 bytes removes the keep-alive echo and turns the
             // verdict false, so closing the connection ends the body.
             w.header().set("Content-Length", "5");
             w.write("abc");
         },
         {false, 10, true},
         "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Date: *\r\n\r\n",
         "abc",
         false},
        {"HEAD of a long body",
         [](ResponseWriter& w) { w.write(std::string(3000, '<')); },
         {true, 11, true},
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nDate: *\r\n\r\n",
         "",
         true},
        {"client asked to close",
         [](ResponseWriter& w) { w.header().set("Connection", "x"); },
         {false, 11, false},
         "HTTP/1.1 200 OK\r\nConnection: close\r\nDate: *\r\nContent-Length: 0\r\n\r\n",
         "",
         false},
    };
    // Each case gets its own ResponseWriter. A HEAD of 3000 bytes gets neither a length nor
    // chunking. When the client asked to close (keep_alive false in facts), the handler's
    // Connection value is replaced with close.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wire wire = serialise(c.handler, c.facts);
        EXPECT_EQ(wire.head, c.head);
        EXPECT_EQ(wire.body, c.body);
        EXPECT_EQ(wire.keep_alive, c.keep_alive);
    }
}

TEST(Serializer, InvalidDeclaredLengthIsDroppedAndReported) {
    std::vector<std::string> log;
    Wire wire = serialise(
        [](ResponseWriter& w) {
            // A Content-Length that is not a number is removed and reported once through the log.
            // The length of the body actually written is sent in its place.
            w.header().set("Content-Length", "12x");
            w.write("abc");
        },
        {}, &log);
    EXPECT_EQ(wire.head,
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nDate: *\r\n"
              "Content-Length: 3\r\n\r\n");
    EXPECT_EQ(log, std::vector<std::string>{"http: invalid Content-Length of \"12x\""});
}

TEST(Serializer, InvalidStatusCodeIsAHandlerFailure) {
    ResponseWriter w;
    try {
        // write_header throws invalid_argument for code 42 before it records anything, so
        // started() is still false afterwards.
        w.write_header(42);
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid WriteHeader code 42");
    }
    EXPECT_FALSE(w.started());
}

}  // namespace rookery::http

namespace rookery::http {

// finish_cgi puts the whole head into out[0] and writes the status as a Status field. Bodies here
// are not chunked, so the 3000-byte body gets Content-Length: 3000.
TEST(Serializer, CgiForm) {
    struct Case {
        const char* name;
        std::function<void(ResponseWriter&)> handler;
        bool is_head;
        std::string head;
        std::string body;
    };
    const Case cases[] = {
        {"status line as a field, sniffed type, length of the whole body",
         [](ResponseWriter& w) { w.write(std::string(3000, 'z')); },
         false,
         "Status: 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 3000\r\n\r\n",
         std::string(3000, 'z')},
        {"hop-by-hop fields and a forged Status are the gateway's",
         [](ResponseWriter& w) {
             // Connection, Transfer-Encoding and the handler's own Status field are dropped; the
             // status comes from write_header (404).
             w.header().set("Connection", "close");
             w.header().set("Transfer-Encoding", "chunked");
             w.header().set("Status", "200 OK");
             w.header().set("Content-Type", "text/css");
             w.write_header(404);
             w.write("a{}");
         },
         false,
         "Status: 404 Not Found\r\nContent-Type: text/css\r\nContent-Length: 3\r\n\r\n",
         "a{}"},
        {"no Date of its own, the handler's kept",
         [](ResponseWriter& w) { w.header().set("Date", "Sun, 06 Nov 1994 08:49:37 GMT"); },
         false,
         "Status: 200 OK\r\nDate: *\r\nContent-Length: 0\r\n\r\n",
         ""},
        {"a declared length that the body fills stays",
         [](ResponseWriter& w) {
             // A declared length that the body fills keeps its place ahead of the sniffed
             // Content-Type.
             w.header().set("Content-Length", "3");
             w.write("abc");
         },
         false,
         "Status: 200 OK\r\nContent-Length: 3\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n",
         "abc"},
        {"one the body falls short of is replaced by the true length",
         [](ResponseWriter& w) {
             // A declared length the body falls short of is removed, and the true length is
             // appended after the type.
             w.header().set("Content-Length", "5");
             w.write("abc");
         },
         false,
         "Status: 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 3\r\n\r\n",
         "abc"},
        {"HEAD: the fields GET would get, no body",
         [](ResponseWriter& w) { w.write("hello go"); },
         true,
         "Status: 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 8\r\n\r\n",
         ""},
        {"304 takes no body, length or type",
         [](ResponseWriter& w) {
             // For a 304 only the Status line is left, without even Content-Length: 0.
             w.header().set("Content-Type", "text/css");
             w.header().set("Content-Length", "10");
             w.write_header(304);
         },
         false,
         "Status: 304 Not Modified\r\n\r\n",
         ""},
        {"unknown status",
         [](ResponseWriter& w) { w.write_header(599); },
         false,
         "Status: 599 status code 599\r\nContent-Length: 0\r\n\r\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResponseWriter w;
        c.handler(w);
        std::string head;
        std::vector<boost::asio::const_buffer> out;
        // Unlike finish, finish_cgi takes no RequestFacts and returns no keep-alive verdict; it
        // only needs to know whether the request was HEAD.
        detail::Committer::finish_cgi(w, c.is_head, head, out);
        ASSERT_FALSE(out.empty());
        std::string first(static_cast<const char*>(out[0].data()), out[0].size());
        std::size_t date = first.find("Date: ");
        // Blanks the 29-character Date value as serialise does, but in the first buffer.
        if (date != std::string::npos) first.replace(date + 6, 29, "*");
        std::string body;
        for (std::size_t i = 1; i < out.size(); ++i)
            body.append(static_cast<const char*>(out[i].data()), out[i].size());
        EXPECT_EQ(first, c.head);
        EXPECT_EQ(body, c.body);
    }
}

}  // namespace rookery::http
