/*
 * Checks parse_method_mapping. It turns ';'-separated "methods:handler" entries into a map from
 * upper-case method to handler, and checks each handler with the given predicate. Malformed text,
 * an unknown method or an unknown handler throws MappingError with the exact messages listed
 * below.
 */
#include "rookery/router/method_mapping.hpp"

#include <gtest/gtest.h>

namespace rookery::router {
namespace {

// Accepts exactly three handler names, compared by case, so "get" counts as missing from the
// controller.
bool known(std::string_view h) { return h == "Get" || h == "Post" || h == "Any"; }

TEST(MethodMapping, ParsesEntriesIntoUpperCaseMethods) {
    MethodMap m = parse_method_mapping("get:Get;post:Post", "C", known);
    EXPECT_EQ(m, (MethodMap{{"GET", "Get"}, {"POST", "Post"}}));

    // Methods separated by commas share one handler. A later entry for the same method replaces an
    // earlier one, so GET ends up with Any and not with Post. "*" is kept as it is.
    m = parse_method_mapping("get,Put:Post;*:Any;get:Any", "C", known);
    EXPECT_EQ(m, (MethodMap{{"GET", "Any"}, {"PUT", "Post"}, {"*", "Any"}}));
}

TEST(MethodMapping, FailuresNameTheFault) {
    struct Case {
        const char* text;
        // The first three fail on form: no colon, two colons, and an empty entry after a trailing
        // ';'. An unknown method is reported with the whole text and the offending method. An
        // unknown handler is reported with the controller name passed as the second argument.
        const char* error;
    } cases[] = {
        {"get", "method mapping format is invalid"},
        {"get:A:B", "method mapping format is invalid"},
        {"get:Get;", "method mapping format is invalid"},
        {"gett:Get", "gett:Get is an invalid method mapping. Method doesn't exist gett"},
        {"get,*x:Get", "get,*x:Get is an invalid method mapping. Method doesn't exist *x"},
        {"get:get", "'get' method doesn't exist in the controller GetUserController"},
        {"post:Missing", "'Missing' method doesn't exist in the controller GetUserController"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parse_method_mapping(c.text, "GetUserController", known);
            // ADD_FAILURE is non-fatal, so the remaining cases still run when one is wrongly
            // accepted.
            ADD_FAILURE() << "accepted";
        } catch (const MappingError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

}  // namespace
}  // namespace rookery::router
