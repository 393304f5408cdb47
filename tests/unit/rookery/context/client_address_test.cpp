/*
 * Tests that client_address takes the first X-Forwarded-For entry when there is one and otherwise
 * the request's remote address, dropping any port and IPv6 brackets.
 */
#include "rookery/context/client_address.hpp"

#include <gtest/gtest.h>

namespace rookery::context {
namespace {

// An empty first entry falls back to the remote address, and a value without a port, such as
// "weird" or a bare IPv6 address, is returned as it is.
TEST(ClientAddress, ForwardedForFirstThenRemoteAddress) {
    struct Case {
        const char* forwarded;  // null: no field
        const char* remote;
        const char* client;
    } cases[] = {
        {nullptr, "127.0.0.1:5000", "127.0.0.1"},
        {nullptr, "[::1]:5000", "::1"},
        {nullptr, "weird", "weird"},
        {"10.0.0.1", "127.0.0.1:5000", "10.0.0.1"},
        {"10.0.0.1:99, 10.0.0.2", "127.0.0.1:5000", "10.0.0.1"},
        {"[2001:db8::1]:80", "127.0.0.1:5000", "2001:db8::1"},
        {"2001:db8::1", "127.0.0.1:5000", "2001:db8::1"},
        {", 10.0.0.2", "127.0.0.1:5000", "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forwarded ? c.forwarded : "(none)");
        http::Request r;
        r.remote_addr = c.remote;
        if (c.forwarded) r.fields.add("X-Forwarded-For", c.forwarded);
        EXPECT_EQ(client_address(r), c.client);
    }
}

}  // namespace
}  // namespace rookery::context
