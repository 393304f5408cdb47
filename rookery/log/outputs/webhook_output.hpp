#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "rookery/log/output.hpp"
#include "rookery/log/outputs/background_sender.hpp"
#include "rookery/log/outputs/option_reader.hpp"

namespace rookery::log::outputs {

// What the chat web-hook outputs share: each line (time header and body) is
// POSTed as a JSON object to "webhookurl" through a BackgroundSender, each
// post bounded by `timeout`. A kind reads its own options and builds the body.
class WebhookOutput : public Output {
  public:
    ~WebhookOutput() override;

    std::optional<std::string> apply_options(std::string_view options) override;
    std::optional<std::string> write(std::chrono::system_clock::time_point moment,
                                     std::string_view body, Level level) override;
    void flush() override { sender_.flush(); }
    void close() override { sender_.stop(); }

  protected:
    WebhookOutput(std::string kind, std::chrono::milliseconds timeout);
    virtual void read_own_options(OptionReader& reader) = 0;
    // The JSON text posted for a line.
    virtual std::string body_of(const std::string& line) const = 0;

  private:
    std::chrono::milliseconds timeout_;
    std::string webhook_url_;
    std::int64_t level_ = 7;
    BackgroundSender sender_;
};

// The "slack" output: the incoming-web-hook body {"text": line}.
class SlackOutput : public WebhookOutput {
  public:
    explicit SlackOutput(std::chrono::milliseconds timeout = std::chrono::seconds(5))
        : WebhookOutput("slack", timeout) {}
    std::string body_of(const std::string& line) const override;

  private:
    void read_own_options(OptionReader&) override {}
};

// The "jianliao" output: {"authorName", "title", "text": line, "redirectUrl",
// "imageUrl"} from the options "authorname", "title", "redirecturl", "imageurl".
class JianliaoOutput : public WebhookOutput {
  public:
    explicit JianliaoOutput(std::chrono::milliseconds timeout = std::chrono::seconds(5))
        : WebhookOutput("jianliao", timeout) {}
    std::string body_of(const std::string& line) const override;

  private:
    void read_own_options(OptionReader& reader) override;

    std::string author_name_, title_, redirect_url_, image_url_;
};

}  // namespace rookery::log::outputs
