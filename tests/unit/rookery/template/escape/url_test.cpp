/*
 * Checks the URL escapers. url_filter refuses unsafe schemes, and url_normalize percent-encodes
 * only bytes that a URL may not hold, keeping valid escapes. url_escape encodes all but unreserved
 * bytes, and srcset_filter_and_escape filters each candidate of a srcset list. all_bytes covers
 * every ASCII byte and several multibyte runes, so one comparison fixes how each byte is handled.
 */
#include "rookery/template/escape/url.hpp"

#include <gtest/gtest.h>

namespace rookery::tmpl::escape {
namespace {

// Unlike the HTML test's string this one has no invalid UTF-8, which is checked on its own.
const std::string all_bytes =
    std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\t\n\x0b\x0c\r\x0e\x0f", 16) +
    "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f" +
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNO"
    "PQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\x7f"
    "\u00A0\u0100\u2028\u2029\ufeff\U0001D11E";

TEST(UrlFilter, AllowsOnlyWebAndMailSchemes) {
    // A "/" before the first ":" makes the text a path, so "a/b:c" passes, but "?" does not, so
    // "?q=javascript:x" is judged by its scheme. Scheme matching ignores case, a leading space is
    // not trimmed, and a refused URL becomes "#ZgotmplZ".
    const std::pair<const char*, const char*> cases[] = {
        {"http://example.com/", "http://example.com/"},
        {"HTTPS://example.com/", "HTTPS://example.com/"},
        {"mailto:a@example.com", "mailto:a@example.com"},
        {"/path/x:y", "/path/x:y"},
        {"a/b:c", "a/b:c"},
        {"?q=javascript:x", "#ZgotmplZ"},  // the scheme test reads up to the first ":"
        {"javascript:alert(1)", "#ZgotmplZ"},
        {"JavaScript:alert(1)", "#ZgotmplZ"},
        {" javascript:alert(1)", "#ZgotmplZ"},
        {"data:text/html,<script>", "#ZgotmplZ"},
        {"vbscript:x", "#ZgotmplZ"},
    };
    for (const auto& [in, want] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(url_filter(in, Content::plain), want);
    }
    // A URL value that is already trusted passes whatever its scheme.
    EXPECT_EQ(url_filter("javascript:ok()", Content::url), "javascript:ok()");
}

TEST(UrlNormalize, EncodesOnlyWhatIsNotAllowed) {
    // Valid escapes keep their case, while a "%" that starts no complete escape becomes "%25", as
    // in "%2" giving "%252". New escapes use lowercase hex, one for each UTF-8 byte.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"http://example.com:80/foo/bar?q=foo%20&bar=x+y#frag",
         "http://example.com:80/foo/bar?q=foo%20&bar=x+y#frag"},
        {" ", "%20"},
        {"%7c", "%7c"},
        {"%7C", "%7C"},
        {"%2", "%252"},
        {"%", "%25"},
        {"%z", "%25z"},
        {"/foo|bar/%5c\u1234", "/foo%7cbar/%5c%e1%88%b4"},
        {"\" onclick=\"x", "%22%20onclick=%22x"},
    };
    for (const auto& [in, want] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(url_normalize(in, Content::plain), want);
    }
    EXPECT_EQ(url_normalize(all_bytes, Content::plain),
              "%00%01%02%03%04%05%06%07%08%09%0a%0b%0c%0d%0e%0f"
              "%10%11%12%13%14%15%16%17%18%19%1a%1b%1c%1d%1e%1f"
              "%20!%22#$%25&%27%28%29*+,-./0123456789:;%3c=%3e?@ABCDEFGHIJKLMNO"
              "PQRSTUVWXYZ[%5c]%5e_%60abcdefghijklmnopqrstuvwxyz%7b%7c%7d~%7f"
              "%c2%a0%c4%80%e2%80%a8%e2%80%a9%ef%bb%bf%f0%9d%84%9e");
}

TEST(UrlEscape, EncodesAllButUnreserved) {
    // Only letters, digits, "-", ".", "_" and "~" pass.
    EXPECT_EQ(url_escape(all_bytes, Content::plain),
              "%00%01%02%03%04%05%06%07%08%09%0a%0b%0c%0d%0e%0f"
              "%10%11%12%13%14%15%16%17%18%19%1a%1b%1c%1d%1e%1f"
              "%20%21%22%23%24%25%26%27%28%29%2a%2b%2c-.%2f0123456789%3a%3b%3c%3d%3e%3f"
              "%40ABCDEFGHIJKLMNOPQRSTUVWXYZ%5b%5c%5d%5e_%60abcdefghijklmno"
              "pqrstuvwxyz%7b%7c%7d~%7f"
              "%c2%a0%c4%80%e2%80%a8%e2%80%a9%ef%bb%bf%f0%9d%84%9e");
    // An invalid byte is encoded as it is, with no replacement character.
    EXPECT_EQ(url_escape("invalid\xff", Content::plain), "invalid%ff");
    // A URL value is only normalised: its query structure stays.
    EXPECT_EQ(url_escape("a=b&c=d e", Content::url), "a=b&c=d%20e");
}

TEST(SrcsetFilter, FiltersEachCandidate) {
    // Candidates are split at commas and filtered one by one. A refused candidate, along with its
    // leading space, becomes "#ZgotmplZ". After the URL only width or density metadata such as
    // "200w" or "2x" may follow, so "b.png" spoils the whole candidate. Empty candidates in ",,"
    // pass.
    const std::pair<const char*, const char*> cases[] = {
        {"http://example.com/img.png", "http://example.com/img.png"},
        {" /img.png 200w", " /img.png 200w"},
        {"javascript:alert(1) 200w", "#ZgotmplZ"},
        {"foo.png, bar.png", "foo.png, bar.png"},
        {"javascript:alert(1), /foo.png", "#ZgotmplZ, /foo.png"},
        {"/bogus#, javascript:alert(1)", "/bogus#,#ZgotmplZ"},
        {"/img.png 2x\"onerror", "#ZgotmplZ"},
        {"/a b.png", "#ZgotmplZ"},  // "b.png" is not metadata
        {",,", ",,"},
    };
    for (const auto& [in, want] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(srcset_filter_and_escape(in, Content::plain), want);
    }
    // A trusted srcset passes whole, unsafe scheme included.
    EXPECT_EQ(srcset_filter_and_escape("/a.png 1x, javascript:x", Content::srcset),
              "/a.png 1x, javascript:x");
    // A URL value counts as a single candidate, so its space and comma are encoded and it cannot
    // split into two.
    EXPECT_EQ(srcset_filter_and_escape("/a b,c.png", Content::url), "/a%20b%2cc.png");
}

}  // namespace
}  // namespace rookery::tmpl::escape
