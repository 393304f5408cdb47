/*
 * Checks the session id helpers. is_id is expected to accept 32 lower-case hexadecimal characters
 * and to refuse upper case, wrong lengths, path separators and embedded NUL bytes. new_id is
 * expected to produce ids that pass is_id and never repeat across a thousand calls.
 */
#include "rookery/session/random.hpp"

#include <gtest/gtest.h>

#include <set>

namespace rookery::session {
namespace {

TEST(SessionId, Form) {
    struct Case {
        std::string text;
        bool is;
    };
    const std::vector<Case> cases{
        {"0123456789abcdef0123456789abcdef", true},
        {"0123456789ABCDEF0123456789abcdef", false},  // issued ids are lower case
        {"0123456789abcdef0123456789abcde", false},
        {"0123456789abcdef0123456789abcdef0", false},
        {"../../../../../../etc/passwd00000", false},
        {"0123456789abcdef/123456789abcdef", false},
        {std::string("0123456789abcdef\0"
                     "123456789abcdef",
                     32),
         false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_id(c.text), c.is);
    }
}

TEST(SessionId, NewIdsHaveTheFormAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string id = new_id();
        EXPECT_TRUE(is_id(id)) << id;
        EXPECT_TRUE(seen.insert(id).second) << id;
    }
}

}  // namespace
}  // namespace rookery::session
