#pragma once
#include <map>
#include <string>
#include <string_view>

#include "rookery/context/context.hpp"

namespace rookery::errors {

// One page of the error answer table.
struct ErrorPage {
    int status;
    std::string title;
    std::string fragment;  // HTML, inserted as it is
};

// Error answers by code text ("404"). Filled by the start hook before the server
// starts, read without a lock afterwards.
class ErrorAnswers {
public:
    // Puts the twelve default pages in, each only where the code has no page yet.
    void register_defaults();
    void set(std::string_view code, ErrorPage page);
    const ErrorPage* find(std::string_view code) const;
    bool empty() const { return pages_.empty(); }

    // Answers the request with the page of code (else "503", else "500"): an
    // access-log record without a start time, the status, and the page. Errors on the
    // way to the client are ignored; what was written stays written.
    void answer(std::string_view code, context::Context& ctx) const;

private:
    std::map<std::string, ErrorPage, std::less<>> pages_;
};

// The HTML of the error page for title and fragment.
std::string render_error_page(std::string_view title, std::string_view fragment);

}  // namespace rookery::errors
