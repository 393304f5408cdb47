#pragma once
#include "rookery/controller/controller.hpp"

namespace corvane::controllers {

// The page "/getuser": GET renders the handler's default template, POST echoes the
// "data" parameter.
class GetUserController : public rookery::controller::Controller {
public:
    std::unique_ptr<Controller> clone() const override {
        return std::make_unique<GetUserController>(*this);
    }
    std::string_view type_name() const override { return "GetUserController"; }
    void Get() override;
    void Post() override;
};

}  // namespace corvane::controllers
