#pragma once
#include "rookery/controller/controller.hpp"

namespace corvane::controllers {

// The index page "/": fills the data map and names "index.tpl".
class MainController : public rookery::controller::Controller {
public:
    std::unique_ptr<Controller> clone() const override {
        return std::make_unique<MainController>(*this);
    }
    std::string_view type_name() const override { return "MainController"; }
    void Get() override;
};

}  // namespace corvane::controllers
