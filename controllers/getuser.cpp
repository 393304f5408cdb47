#include "controllers/getuser.hpp"

namespace corvane::controllers {

// Reads "name" and "age" and drops them: the page shows only its template.
void GetUserController::Get() {
    (void)get_string("name");
    (void)get_string("age");
}

// The value is echoed byte for byte as plain text; the content type comes from
// sniffing, so it is never treated as HTML.
void GetUserController::Post() {
    writer().write("you request pos data is " + get_string("data", "no data"));
}

}  // namespace corvane::controllers
