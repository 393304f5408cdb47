#include "controllers/helloworldgo.hpp"

namespace corvane::controllers {

// The write's outcome is ignored: a client that went away is not this page's error.
void HelloController::Get() { writer().write("hello go"); }

}  // namespace corvane::controllers
