#pragma once
#include "rookery/controller/controller.hpp"

namespace corvane::controllers {

// The page "/hello": a plain text greeting.
class HelloController : public rookery::controller::Controller {
public:
    std::unique_ptr<Controller> clone() const override {
        return std::make_unique<HelloController>(*this);
    }
    std::string_view type_name() const override { return "HelloController"; }
    void Get() override;
};

}  // namespace corvane::controllers
