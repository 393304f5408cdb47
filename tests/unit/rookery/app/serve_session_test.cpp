// The request road with sessions on: handlers reach the session through the
// controller base, and what they change is kept by the first closing action, also
// when the handler fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "rookery/app/app.hpp"
#include "rookery/app/serve.hpp"
#include "rookery/config/settings.hpp"
#include "rookery/session/random.hpp"

namespace rookery::app {
namespace {

class CounterController : public controller::Controller {
  public:
    std::unique_ptr<Controller> clone() const override {
        return std::make_unique<CounterController>(*this);
    }
    std::string_view type_name() const override { return "CounterController"; }
    void Get() override {
        session::Store& s = *session();
        const int n = std::stoi(s.get("n").value_or("0")) + 1;
        s.set("n", std::to_string(n));
        writer().write(std::to_string(n));
    }
    // Changes the session, then fails.
    void Post() override {
        session()->set("before the failure", "kept");
        throw std::runtime_error("handler failed");
    }
};

class ServeSession : public ::testing::Test {
  protected:
    ServeSession() {
        config::settings() = config::build_defaults();
        config::SessionSettings& s = config::settings().WebConfig.Session;
        s.SessionOn = true;
        // Kept on disk: a value that reaches the store went through the release.
        s.SessionProvider = "file";
        s.SessionProviderConfig = dir_.string();
        app_.routes.add("/count", std::make_unique<CounterController>());
        app_.error_answers.register_defaults();
        session::register_builtin_kinds(app_.session_kinds);
        app_.sessions =
            session::make_manager(app_.session_kinds, config::settings().WebConfig.Session, "");
    }
    ~ServeSession() override {
        config::settings() = config::build_defaults();
        std::filesystem::remove_all(dir_);
    }

    // One request; returns the session id the answer's cookie names, or empty text.
    std::string request(std::string_view method, std::string_view cookie_id,
                        int* status = nullptr) {
        http::Request req;
        req.method = method;
        req.target = req.path = "/count";
        req.proto = "HTTP/1.1";
        if (!cookie_id.empty())
            req.fields.add("Cookie", "rookerysessionID=" + std::string(cookie_id));
        http::ResponseWriter w;
        serve(req, w, app_);
        if (status) *status = w.status();
        const std::string set(w.header().get("Set-Cookie"));
        return set.empty() ? std::string() : set.substr(17, 32);
    }
    std::optional<std::string> stored(const std::string& id, std::string_view key) {
        return app_.sessions->provider().start(id)->get(key);
    }

    std::filesystem::path dir_ =
        std::filesystem::temp_directory_path() / ("serve-session-" + session::new_id());
    App app_;
};

TEST_F(ServeSession, HandlersKeepValuesAcrossRequests) {
    const std::string id = request("GET", "");
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(request("GET", id), "");  // the client holds the cookie already
    EXPECT_EQ(request("GET", id), "");
    EXPECT_EQ(stored(id, "n"), "3");
}

TEST_F(ServeSession, TheSessionIsKeptWhenTheHandlerFails) {
    const std::string id = request("GET", "");
    int status = 0;
    request("POST", id, &status);
    EXPECT_EQ(status, 500);
    EXPECT_EQ(stored(id, "before the failure"), "kept");
}

}  // namespace
}  // namespace rookery::app
