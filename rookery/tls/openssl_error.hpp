#pragma once
#include <string>

namespace rookery::tls {

// Takes OpenSSL's error queue of this thread and returns the first reason in it, in
// its own words ("no start line"), or fallback when the queue is empty. The queue is
// left empty, so that a later failure on the thread is not blamed on this one.
std::string take_openssl_error(const std::string& fallback);

}  // namespace rookery::tls
