/*
 * Tests url_for, which turns an endpoint of the form controller.method, optionally with a dotted
 * prefix, plus key-value pairs into the path of a matching route with a query. A route without a
 * handler mapping answers any of its methods named in any letter case. A route with a mapping
 * answers the mapped handler names, matched as the cases below show. An unknown endpoint gives
 * empty text with no warning. A malformed endpoint or an odd number of pairs gives empty text and
 * a warning.
 */
#include "rookery/template_funcs/url_for.hpp"

#include <gtest/gtest.h>

namespace rookery::template_funcs {
namespace {

using value::Value;

// All sixteen methods, the list a route without a handler mapping carries below.
const std::vector<std::string> all_methods = {
    "GET",     "POST",  "PUT",  "DELETE", "PATCH",    "OPTIONS",   "HEAD", "TRACE",
    "CONNECT", "MKCOL", "COPY", "MOVE",   "PROPFIND", "PROPPATCH", "LOCK", "UNLOCK"};

// The application's three routes, as the route table describes them.
std::vector<RouteView> app_routes() {
    // Each route is path, controller name, handler mapping from HTTP method to handler name, and
    // allowed methods.
    return {
        {"/", "MainController", {}, all_methods},
        {"/hello", "HelloController", {}, all_methods},
        {"/getuser", "GetUserController", {{"GET", "Get"}, {"POST", "Post"}}, {"GET", "POST"}},
    };
}

TEST(UrlFor, FindsTheRouteOfTheEndpoint) {
    struct Case {
        const char* endpoint;
        std::vector<Value> pairs;
        const char* want;
    };
    // Pair values are written by their text form and joined unescaped, so 1 and true appear as
    // written and "ann&x" stays as is; a prefix of controllers, or one ending in it, is accepted,
    // while "other." finds nothing.
    Case const cases[] = {
        {"MainController.Get", {}, "/"},
        {"controllers.MainController.Get", {}, "/"},
        {"corvane.controllers.MainController.Get", {}, "/"},
        {"MainController.Post", {}, "/"},
        {"MainController.get", {}, "/"},
        {"HelloController.Get", {}, "/hello"},
        {"HelloController.Get", {Value("a"), Value(1)}, "/hello?a=1"},
        {"HelloController.Get",
         {Value("a"), Value(1), Value("b"), Value(true)},
         "/hello?a=1&b=true"},
        {"GetUserController.Get", {}, "/getuser"},
        {"GetUserController.Post", {}, "/getuser"},
        {"GetUserController.Get", {Value("name"), Value("ann&x")}, "/getuser?name=ann&x"},
        // Mapped handlers match exactly; a method-named handler the mapping does not name
        // for itself finds nothing.
        {"GetUserController.get", {}, ""},
        {"GetUserController.Put", {}, ""},
        {"MainController.Serve", {}, ""},
        {"NoSuchController.Get", {}, ""},
        {"other.MainController.Get", {}, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.endpoint);
        auto const result = url_for(c.endpoint, c.pairs, app_routes());
        EXPECT_EQ(result.url, c.want);
        EXPECT_FALSE(result.warning);
    }
}

TEST(UrlFor, MappingRules) {
    // "*" maps every method to one handler; AnyController answers only that handler's name, and
    // StarController's "Get" does not answer "get". UpperController maps GET to a handler spelled
    // GET, and "get" still finds it.
    std::vector<RouteView> const routes = {
        {"/any", "AnyController", {{"*", "Serve"}}, all_methods},
        {"/upper", "UpperController", {{"GET", "GET"}}, {"GET"}},
        {"/star", "StarController", {{"*", "Get"}}, all_methods},
    };
    EXPECT_EQ(url_for("AnyController.Serve", {}, routes).url, "/any");
    EXPECT_EQ(url_for("AnyController.Get", {}, routes).url, "");
    EXPECT_EQ(url_for("UpperController.get", {}, routes).url, "/upper");
    EXPECT_EQ(url_for("StarController.Get", {}, routes).url, "/star");
    EXPECT_EQ(url_for("StarController.get", {}, routes).url, "");
}

TEST(UrlFor, MalformedCallsWarnAndGiveEmptyText) {
    Value const one_key[] = {Value("a")};
    auto const no_dot = url_for("MainController", {}, app_routes());
    EXPECT_EQ(no_dot.url, "");
    EXPECT_EQ(no_dot.warning, "urlfor endpoint must like path.controller.method");
    auto const odd = url_for("HelloController.Get", one_key, app_routes());
    EXPECT_EQ(odd.url, "");
    EXPECT_EQ(odd.warning, "urlfor params must key-value pair");
    // An empty route list finds nothing for an otherwise valid endpoint.
    EXPECT_EQ(url_for("MainController.Get", {}, {}).url, "");
}

}  // namespace
}  // namespace rookery::template_funcs
