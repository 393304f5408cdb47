/*
 * Checks RouteTable. add registers a pattern, a controller and an optional method mapping. match
 * takes a method and a path, fills RouteParams and returns the entry or null. Repeated and
 * trailing slashes are ignored, and a .json, .xml or .html suffix is split off into ":ext". Other
 * suffixes, extra segments and a different letter case do not match. registrations keeps, for each
 * route in order of addition, the methods it answers.
 */
#include "rookery/router/route_table.hpp"

#include <gtest/gtest.h>

namespace rookery::router {
namespace {

// A minimal controller whose type name is set per instance. clone copies the name, so a cloned
// entry keeps it.
class Page : public controller::Controller {
public:
    explicit Page(std::string name) : name_(std::move(name)) {}
    std::unique_ptr<Controller> clone() const override { return std::make_unique<Page>(*this); }
    std::string_view type_name() const override { return name_; }

private:
    std::string name_;
};

// The first two routes have no mapping and answer the methods tested here. /getuser answers only
// GET and POST.
RouteTable three_routes(bool case_sensitive = true) {
    RouteTable t(case_sensitive);
    t.add("/", std::make_unique<Page>("MainController"));
    t.add("/hello", std::make_unique<Page>("HelloController"));
    t.add("/getuser", std::make_unique<Page>("GetUserController"), "get:Get;post:Post");
    return t;
}

TEST(RouteTable, LookupByMethodAndPath) {
    RouteTable t = three_routes();
    struct Case {
        const char* method;
        const char* path;
        const char* pattern;  // null: no route
        const char* ext;
    } cases[] = {
        {"GET", "/", "/", ""},
        {"GET", "//", "/", ""},
        {"GET", "/hello", "/hello", ""},
        {"GET", "/hello/", "/hello", ""},
        {"GET", "/hello//", "/hello", ""},
        {"GET", "//hello", "/hello", ""},
        {"GET", "/hello.json", "/hello", "json"},
        {"GET", "/hello.xml", "/hello", "xml"},
        {"GET", "/hello.html", "/hello", "html"},
        {"GET", "/hello.txt", nullptr, ""},
        {"GET", "/hello/x", nullptr, ""},
        {"GET", "/hello.json/x", nullptr, ""},
        {"GET", "/Hello", nullptr, ""},
        {"GET", "/index", nullptr, ""},
        {"GET", "", nullptr, ""},
        {"GET", "hello", nullptr, ""},
        {"POST", "/getuser.json", "/getuser", "json"},
        {"HEAD", "/getuser", nullptr, ""},
        {"HEAD", "/hello", "/hello", ""},
        {"UNLOCK", "/", "/", ""},
        {"get", "/", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        context::RouteParams params;
        const RouteEntry* e = t.match(c.method, c.path, params);
        if (c.pattern == nullptr) {
            EXPECT_EQ(e, nullptr);
        } else {
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->pattern, c.pattern);
        }
        // Checked on misses too: a failed match must leave no extension in the params.
        EXPECT_EQ(params.get(":ext"), c.ext);
    }
}

TEST(RouteTable, RegistrationsRecordTheirTrees) {
    RouteTable t = three_routes();
    ASSERT_EQ(t.registrations().size(), 3u);
    // The unmapped route is recorded under 16 methods. The mapped one lists only GET and POST, in
    // mapping order.
    EXPECT_EQ(t.registrations()[0].methods.size(), 16u);
    EXPECT_EQ(t.registrations()[2].methods, (std::vector<std::string>{"GET", "POST"}));
    // controller_type is taken from the controller's type_name.
    EXPECT_EQ(t.registrations()[2].entry->controller_type, "GetUserController");
}

TEST(RouteTable, CaseInsensitiveTreesHoldLowerCasePatterns) {
    // false turns off case sensitivity for the table.
    RouteTable t(false);
    t.add("/Hello", std::make_unique<Page>("HelloController"));
    context::RouteParams params;
    // The road lower-cases the path before the lookup when routing ignores case.
    const RouteEntry* e = t.match("GET", "/hello", params);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->pattern, "/Hello");  // dispatch shows the pattern as registered
}

TEST(RouteTable, BadMappingIsRefused) {
    RouteTable t;
    // add checks the mapping against the controller when the route is added, and throws there.
    EXPECT_THROW(t.add("/x", std::make_unique<Page>("X"), "get:Nope"), MappingError);
}

}  // namespace
}  // namespace rookery::router
