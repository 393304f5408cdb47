/*
 * Checks the form parsers: parse_urlencoded and parse_multipart fill a Form, which is then read
 * back through first, values, files and size, and media_type and media_type_param split a
 * Content-Type value. Each case builds a fresh Form, so no state carries over between rows.
 * Multipart bodies come from the local builder, which always uses the boundary "B".
 */
#include "rookery/context/form.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace rookery::context {
namespace {

std::string first(const Form& f, std::string_view name) {
    const std::string* v = f.first(name);
    return v ? *v : "<none>";
}

// Each row pairs the return flag with the first value. A bad escape makes the call return false,
// yet later good pairs are still kept, as "%zz&data=ok" shows. ";" ends a value just as "&" does,
// names are percent-decoded too, and names compare case-sensitively.
TEST(UrlEncoded, DecodingRules) {
    struct Case {
        const char* text;
        const char* name;
        const char* value;
        bool all_good;
    } cases[] = {
        {"data=abc", "data", "abc", true},
        {"data=+", "data", " ", true},
        {"data=a&data=b", "data", "a", true},
        {"data=a;b", "data", "a", true},
        {"data=%41", "data", "A", true},
        {"data=%zz", "data", "<none>", false},
        {"data=%4", "data", "<none>", false},
        {"data=%", "data", "<none>", false},
        {"data=%zz&data=ok", "data", "ok", false},
        {"data", "data", "", true},
        {"data=", "data", "", true},
        {"&&data=x&", "data", "x", true},
        {"d%61ta=x", "data", "x", true},
        {"Data=abc", "data", "<none>", true},
        {"data=a=b", "data", "a=b", true},
        {"data=%01", "data", "\x01", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Form f;
        EXPECT_EQ(parse_urlencoded(c.text, f), c.all_good);
        EXPECT_EQ(first(f, c.name), c.value);
    }
}

// Every part opens with "--B" and the body ends with "--B--", so callers must pass "B" as the
// boundary. The file part carries the filename "dir/a.txt", which the parser is expected to cut to
// "a.txt".
std::string multipart(std::initializer_list<std::pair<std::string, std::string>> parts,
                      const char* file_field = nullptr, std::string file_body = {}) {
    std::string body;
    for (const auto& [name, value] : parts)
        body += "--B\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    if (file_field)
        body += std::string("--B\r\nContent-Disposition: form-data; name=\"") + file_field +
                "\"; filename=\"dir/a.txt\"\r\nContent-Type: text/plain\r\n\r\n" + file_body + "\r\n";
    body += "--B--\r\n";
    return body;
}

TEST(Multipart, FieldsGiveValuesFilesDoNot) {
    Form f;
    ASSERT_TRUE(parse_multipart(multipart({{"data", "abc"}, {"data", "second"}}), "B", 1 << 20, f));
    EXPECT_EQ(f.values("data"), (std::vector<std::string_view>{"abc", "second"}));

    Form only_file;
    ASSERT_TRUE(parse_multipart(multipart({}, "data", "content"), "B", 1 << 20, only_file));
    EXPECT_EQ(only_file.first("data"), nullptr);
    ASSERT_EQ(only_file.files().size(), 1u);
    EXPECT_EQ(only_file.files()[0].filename, "a.txt");
    EXPECT_EQ(only_file.files()[0].data, "content");
}

TEST(Multipart, LargeFilesAreSpooledAndRemovedWithTheForm) {
    std::string path;
    {
        Form f;
        // The limit of 100 is far below the 5000-byte upload, so the file is written to temp_path
        // on disk, while the small field "x" is still readable in memory.
        ASSERT_TRUE(parse_multipart(multipart({{"x", "1"}}, "up", std::string(5000, 'z')), "B", 100, f));
        ASSERT_EQ(f.files().size(), 1u);
        path = f.files()[0].temp_path;
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(std::filesystem::file_size(path), 5000u);
        EXPECT_EQ(first(f, "x"), "1");
    }
    // Leaving the scope destroys the Form, and the spooled file must be removed with it.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Multipart, MalformedBodiesAddNothing) {
    for (std::string body : {std::string("--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nno end"),
                             std::string("garbage"), std::string(""),
                             std::string("--B\r\nBad header line\r\n\r\nx\r\n--B--")}) {
        SCOPED_TRACE(body);
        Form f;
        // Unterminated, boundary-less, empty and header-broken bodies all return false and leave
        // the Form with size zero.
        EXPECT_FALSE(parse_multipart(body, "B", 1 << 20, f));
        EXPECT_EQ(f.size(), 0u);
    }
    Form no_boundary;
    // An empty boundary is refused even though the body itself is well formed.
    EXPECT_FALSE(parse_multipart(multipart({{"a", "b"}}), "", 1 << 20, no_boundary));
}

TEST(MediaType, TypeAndParameters) {
    // The type is lowercased and its parameters dropped, and a quoted parameter value comes back
    // without its quotes.
    EXPECT_EQ(media_type("Multipart/Form-Data; boundary=\"x y\""), "multipart/form-data");
    EXPECT_EQ(media_type_param("multipart/form-data; boundary=\"x y\"", "boundary"), "x y");
    EXPECT_EQ(media_type_param("multipart/form-data; charset=utf-8; boundary=abc", "boundary"), "abc");
    EXPECT_EQ(media_type("application/x-www-form-urlencoded;charset=UTF-8"), "application/x-www-form-urlencoded");
}

}  // namespace
}  // namespace rookery::context
