#pragma once
#include <exception>

#include "rookery/context/context.hpp"
#include "rookery/errors/error_answers.hpp"
#include "rookery/errors/failure.hpp"

namespace rookery::errors {

// Turns a failure that ended a request's handling into its answer: nothing for the
// abort marker; rethrown to the server when "RecoverPanic" is off; the error answer
// when the failure's text is a code of the table and "EnableErrorsShow" is on;
// otherwise the critical log lines (path, failure, stack) and status 500 (or the
// output status set before), with the development error page in run mode "dev".
void guard_request(context::Context& ctx, const std::exception_ptr& failure,
                   const ErrorAnswers& answers);

// The development error page for a failure text and its stack listing.
std::string render_dev_error_page(std::string_view app_name, std::string_view failure,
                                  std::string_view method, std::string_view target,
                                  std::string_view client, const StackListing& stack);

}  // namespace rookery::errors
