/*
 * Captures call stacks as "file:line" texts and gives framework failures the stack of the place
 * that raised them. It also provides one shared exception whose identity marks a silent stop, and
 * reads the text of any caught exception.
 */
#include "rookery/errors/failure.hpp"

#include <boost/stacktrace.hpp>

namespace rookery::errors {

StackListing capture_stack(int skip) {
    StackListing listing;
    // One extra frame for this function itself.
    boost::stacktrace::stacktrace trace(static_cast<std::size_t>(skip) + 1, 256);
    for (const auto& frame : trace) {
        std::string file = frame.source_file();
        std::size_t line = frame.source_line();
        if (file.empty()) {
            // A frame without line tables (libc, the runtime): show the module it lies in.
            file = frame.name().empty() ? "???" : frame.name();
        }
        listing.push_back(file + ":" + std::to_string(line));
    }
    return listing;
}

// capture_stack(1) drops this constructor's own frame, so the listing starts where the Failure was
// created.
Failure::Failure(const std::string& text) : std::runtime_error(text), stack_(capture_stack(1)) {}

const std::exception_ptr& abort_marker() {
    // A function-local static is built once, even with concurrent first callers, so every call
    // returns the same exception_ptr and identity comparison holds.
    static const std::exception_ptr marker =
        std::make_exception_ptr(std::runtime_error("user stop run"));
    return marker;
}

void stop_run() { std::rethrow_exception(abort_marker()); }

std::string failure_text(const std::exception_ptr& failure) {
    // Rethrowing is the only way to look inside an exception_ptr; the handlers are tried in order,
    // so any std::exception reports its what().
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& s) {
        return s;
    } catch (const char* s) {
        return s;
    } catch (...) {
        return "unknown failure";
    }
}

}  // namespace rookery::errors
