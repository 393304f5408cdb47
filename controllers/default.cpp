/*
 * Sets the index page's site name and contact email, then names its template.
 */
#include "controllers/default.hpp"

namespace corvane::controllers {

void MainController::Get() {
    data().set("Website", "corvane.example");
    data().set("Email", "contact@corvane.example");
    TplName = "index.tpl";
}

}  // namespace corvane::controllers
