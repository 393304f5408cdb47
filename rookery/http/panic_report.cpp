/*
 * Builds the error-log text for a failure that escaped a handler: a heading naming the peer and
 * the failure, then this thread's stack listing, cut to 64 KiB.
 */
#include "rookery/http/panic_report.hpp"

#include <boost/stacktrace.hpp>

namespace rookery::http {

std::string panic_report(std::string_view remote_addr, std::string_view what) {
    constexpr std::size_t stack_limit = 64 * 1024;
    std::string out = "http: panic serving ";
    out.append(remote_addr);
    out.append(": ");
    out.append(what);
    out.push_back('\n');
    std::string stack = boost::stacktrace::to_string(boost::stacktrace::stacktrace());
    if (stack.size() > stack_limit) stack.resize(stack_limit);
    out.append(stack);
    return out;
}

}  // namespace rookery::http
