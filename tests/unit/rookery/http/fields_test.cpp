/*
 * Checks the field container's case-insensitive lookup, its in-order handling of repeated names,
 * set, erase, clear and assign, and the iequals and canonical_name helpers.
 */
#include "rookery/http/fields.hpp"

#include <gtest/gtest.h>

namespace rookery::http {

TEST(Fields, LookupIgnoresCaseAndKeepsOrder) {
    Fields f;
    f.add("X-Note", "a");
    f.add("Accept", "*/*");
    f.add("x-note", "b");
    // get returns the first field of a name in insertion order, so "a" beats the later "b". A
    // missing name gives an empty view, which is why has() is the test for presence.
    EXPECT_EQ(f.get("X-NOTE"), "a");
    EXPECT_TRUE(f.has("accept"));
    EXPECT_FALSE(f.has("Host"));
    EXPECT_EQ(f.get("Host"), "");
    EXPECT_EQ(f.values("X-Note"), (std::vector<std::string_view>{"a", "b"}));
    EXPECT_EQ(f.size(), 3u);
}

TEST(Fields, SetReplacesEveryFieldOfTheNameInPlace) {
    Fields f;
    f.add("A", "1");
    f.add("B", "2");
    f.add("a", "3");
    // set rewrites the first "A" in place, keeping its spelling and position, and removes the
    // later "a"; "B" stays second.
    f.set("A", "x");
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f.begin()[0].name, "A");
    EXPECT_EQ(f.begin()[0].value, "x");
    EXPECT_EQ(f.begin()[1].name, "B");
    f.set("C", "y");
    EXPECT_EQ(f.get("c"), "y");
    // erase matches case-insensitively, so "a" removes "A".
    f.erase("a");
    EXPECT_EQ(f.size(), 2u);
    EXPECT_FALSE(f.has("A"));
}

TEST(Fields, ClearKeepsSlotsForReuseAndAssignCopies) {
    Fields f;
    f.add("Long-Name", std::string(100, 'v'));
    f.clear();
    EXPECT_TRUE(f.empty());
    f.add("B", "2");
    // A reused slot must not keep the old name, so the earlier field cannot be found again.
    EXPECT_EQ(f.get("Long-Name"), "");
    EXPECT_EQ(f.get("B"), "2");

    Fields copy;
    copy.add("Old", "1");
    copy.add("Older", "2");
    // assign replaces every field of the target rather than appending to it.
    copy.assign(f);
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy.get("B"), "2");
    EXPECT_FALSE(copy.has("Old"));
}

TEST(Fields, Iequals) {
    EXPECT_TRUE(iequals("Content-Type", "content-TYPE"));
    EXPECT_FALSE(iequals("Content-Type", "Content-Typ"));
    EXPECT_FALSE(iequals("a", "b"));
    EXPECT_TRUE(iequals("", ""));
}

TEST(Fields, CanonicalName) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A letter at the start or after a hyphen becomes upper case and the rest become lower case.
    // An underscore does not break a word, and input that is not a token comes back unchanged.
    const Case cases[] = {
        {"x-note", "X-Note"},
        {"CONTENT-TYPE", "Content-Type"},
        {"content-md5", "Content-Md5"},
        {"www-authenticate", "Www-Authenticate"},
        {"accept", "Accept"},
        {"-x-", "-X-"},
        {"x--y", "X--Y"},
        {"user_agent", "User_agent"},
        {"", ""},
        {"has space", "has space"},  // not a token: unchanged
        {"bad:colon", "bad:colon"},
        {"ünï", "ünï"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(canonical_name(c.in), c.out);
    }
}

}  // namespace rookery::http
