#pragma once
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace rookery::errors {

// The active calls at some moment, innermost first, as "file:line" texts.
using StackListing = std::vector<std::string>;

// Captures the calls active now, skipping the innermost `skip` frames.
StackListing capture_stack(int skip = 0);

// A failure the framework raises inside a request (a missing handler, a missing
// template). It carries the stack of the place where it was raised, so the caught
// failure's log lines show that place rather than the guard's.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& text);
    const StackListing& stack() const { return stack_; }

private:
    StackListing stack_;
};

// The abort marker: the one failure whose text is "user stop run". A handler that
// throws it ends its request silently; recognised by identity, so another failure
// with the same text is an ordinary caught failure.
const std::exception_ptr& abort_marker();

// Ends the current request silently (throws the abort marker).
[[noreturn]] void stop_run();

// The text of a failure: the message of an exception, "unknown failure" otherwise.
std::string failure_text(const std::exception_ptr& failure);

}  // namespace rookery::errors
