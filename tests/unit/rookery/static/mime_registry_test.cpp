/*
 * Checks the built-in MIME table and MimeRegistry. register_mime_table copies the table into a
 * registry, and add_type refuses anything that is not a valid media type. Text types without a
 * charset parameter get "; charset=utf-8", and lookup tries the extension exactly and then in
 * lower case.
 */
#include "rookery/static/mime_registry.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "rookery/static/mime_table.hpp"

namespace rookery::static_files {
namespace {

TEST(MimeTable, Holds538DistinctLowerCaseExtensions) {
    const auto table = mime_table();
    // The count pins the table's size, so adding or removing a row means changing this number.
    ASSERT_EQ(table.size(), 538u);
    std::set<std::string_view> seen;
    for (const auto& row : table) {
        SCOPED_TRACE(std::string(row.extension));
        EXPECT_TRUE(row.extension.starts_with('.'));
        EXPECT_EQ(std::string(row.extension).find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
                  std::string::npos);
        EXPECT_FALSE(row.type.empty());
        EXPECT_TRUE(seen.insert(row.extension).second) << "listed twice";
    }
}

TEST(MimeTable, RegisteredTypesAfterTheCharsetRule) {
    MimeRegistry registry;
    register_mime_table(registry);
    // These pin the table's exact text, unusual entries included; only the text/ types among them
    // gain the charset.
    const struct {
        const char* ext;
        const char* type;
    } cases[] = {
        {".html", "text/html; charset=utf-8"},
        {".mustache", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "application/javascript"},
        {".json", "application/json"},
        {".xml", "text/xml; charset=utf-8"},
        {".c++", "text/plain; charset=utf-8"},
        {".png", "image/png"},
        {".x-png", "image/png"},
        {".jfif-tbnl", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".svg", "image/svg+xml"},
        {".mp3", "audio/mpeg3"},
        {".gz", "application/x-compressed"},
        {".tgz", "application/gnutar"},
        {".rtf", "text/richtext; charset=utf-8"},
        {".xlw", "application/excel"},
        {".com", "text/plain; charset=utf-8"},
        {".otf", "application/vnd.oasis.opendocument.formula-template"},
        {".py", "text/x-scriptphyton; charset=utf-8"},
        {".hlb", "text/x-script; charset=utf-8"},
        {".pyc", "application/x-bytecodepython"},
        {".mjf", "audio/x-vndaudioexplosionmjuicemediafile"},
        {".ivr", "i-world/i-vrml"},
        {".mc$", "application/x-magic-cap-package-1.0"},
        {".wmf", "windows/metafile"},
        {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {".mp4", "video/mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        EXPECT_EQ(registry.type_by_extension(c.ext), c.type);
    }
}

TEST(MimeTable, TheTwoInvalidRowsAreRefused) {
    MimeRegistry registry;
    register_mime_table(registry);
    // Both rows hold types that fail is_valid_media_type, so add_type refuses them and lookup
    // returns empty.
    EXPECT_EQ(registry.type_by_extension(".dwf"), "");
    EXPECT_EQ(registry.type_by_extension(".elc"), "");
    // They are in the table all the same: the registry, not the table, drops them.
    int invalid = 0;
    for (const auto& row : mime_table()) invalid += is_valid_media_type(row.type) ? 0 : 1;
    EXPECT_EQ(invalid, 2);
}

TEST(MimeRegistry, LooksUpExactlyThenInLowerCase) {
    MimeRegistry registry;
    register_mime_table(registry);
    EXPECT_EQ(registry.type_by_extension(".CSS"), "text/css; charset=utf-8");
    EXPECT_EQ(registry.type_by_extension(".Png"), "image/png");
    // Exact lookup comes first: ".Foo" finds its own row, while ".FOO" has no exact row and falls
    // back to ".foo".
    registry.add_type(".Foo", "application/x-upper");
    registry.add_type(".foo", "application/x-lower");
    EXPECT_EQ(registry.type_by_extension(".Foo"), "application/x-upper");
    EXPECT_EQ(registry.type_by_extension(".FOO"), "application/x-lower");
    EXPECT_EQ(registry.type_by_extension(".nothing"), "");
    EXPECT_EQ(registry.type_by_extension(""), "");
}

TEST(MimeRegistry, ValidatesTheMediaType) {
    // A valid type is type/subtype without blanks, optionally followed by ";"-separated name=value
    // parameters whose value may be quoted. A lone trailing ";" passes, but a parameter lacking
    // its name or "=", or an unclosed quote, is refused.
    const struct {
        const char* type;
        bool valid;
    } cases[] = {
        {"text/plain", true},
        {"application/x-magic-cap-package-1.0", true},
        {"text/plain; charset=utf-8", true},
        {"text/plain;charset=\"utf-8\"; format=flowed", true},
        {"text/plain;", true},
        {"text", false},
        {"text/", false},
        {"/plain", false},
        {"", false},
        {"text/pl ain", false},
        {"drawing/x-dwf=(old)", false},
        {"application/x-bytecodeelisp=(compiled=elisp)", false},
        {"text/plain; charset", false},
        {"text/plain; =utf-8", false},
        {"text/plain; charset=\"open", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // A fresh registry per case keeps an earlier accepted ".x" from hiding a refusal.
        MimeRegistry registry;
        EXPECT_EQ(registry.add_type(".x", c.type), c.valid);
        EXPECT_EQ(registry.type_by_extension(".x").empty(), !c.valid);
    }
}

TEST(MimeRegistry, TextTypesWithoutCharsetGetUtf8) {
    MimeRegistry registry;
    registry.add_type(".a", "text/x-a");
    registry.add_type(".b", "text/x-b; charset=iso-8859-1");
    // The charset parameter name is matched regardless of case, so CHARSET leaves the type as
    // given; the image type gets no charset.
    registry.add_type(".c", "text/x-c; CHARSET=latin1");
    registry.add_type(".d", "image/x-d");
    EXPECT_EQ(registry.type_by_extension(".a"), "text/x-a; charset=utf-8");
    EXPECT_EQ(registry.type_by_extension(".b"), "text/x-b; charset=iso-8859-1");
    EXPECT_EQ(registry.type_by_extension(".c"), "text/x-c; CHARSET=latin1");
    EXPECT_EQ(registry.type_by_extension(".d"), "image/x-d");
}

TEST(MimeRegistry, ThePlatformRegistryGetsTheTableFromTheStartHook) {
    // Without arguments register_mime_table fills the shared registry that platform_mime_registry
    // returns.
    register_mime_table();
    EXPECT_EQ(platform_mime_registry().type_by_extension(".css"), "text/css; charset=utf-8");
    EXPECT_EQ(platform_mime_registry().type_by_extension(".wasm"), "application/wasm");
}

}  // namespace
}  // namespace rookery::static_files
