/*
 * Posts log lines as JSON to a chat web hook. WebhookOutput reads the shared options and then
 * calls the kind's read_own_options on the same reader. It checks the URL and starts a
 * BackgroundSender whose callback posts each queued body with post_json. write filters by level,
 * prefixes the time header and queues body_of(line); the Slack and Jianliao kinds differ only in
 * their own options and the JSON they build.
 */
#include "rookery/log/outputs/webhook_output.hpp"

#include <nlohmann/json.hpp>

#include "rookery/log/outputs/curl_transfer.hpp"
#include "rookery/log/time_header.hpp"

namespace rookery::log::outputs {
namespace {

constexpr std::size_t queue_capacity = 1000;

// Log lines carry request bytes as they came, which need not be UTF-8: such
// bytes become U+FFFD instead of failing the post.
std::string json_text(const nlohmann::json& object) {
    // Compact text (indent -1), non-ASCII left as UTF-8 rather than escaped, and invalid bytes
    // replaced.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

WebhookOutput::WebhookOutput(std::string kind, std::chrono::milliseconds timeout)
    : timeout_(timeout), sender_(std::move(kind), queue_capacity) {}

WebhookOutput::~WebhookOutput() { sender_.stop(); }

std::optional<std::string> WebhookOutput::apply_options(std::string_view text) {
    OptionReader reader(text);
    // Values are read straight into the members, so a value read before a later failing check
    // stays set.
    reader.text("webhookurl", webhook_url_);
    reader.integer("level", level_);
    read_own_options(reader);
    if (reader.error()) return reader.error();
    if (webhook_url_.empty()) return "option \"webhookurl\" is missing";
    if (!webhook_url_.starts_with("http://") && !webhook_url_.starts_with("https://"))
        return "option \"webhookurl\" is not an http or https URL";
    sender_.start(
        [this](const std::string& body) { return post_json(webhook_url_, body, timeout_); });
    return std::nullopt;
}

std::optional<std::string> WebhookOutput::write(std::chrono::system_clock::time_point moment,
                                                std::string_view body, Level level) {
    // As in the mail output, a level with a larger number than "level" is dropped without error.
    if (static_cast<std::int64_t>(level) > level_) return std::nullopt;
    const auto header = time_header(moment);
    std::string line(header.data(), header.size());
    line.append(body);
    return sender_.push(body_of(line));
}

std::string SlackOutput::body_of(const std::string& line) const {
    // A line "x" becomes {"text":"x"}.
    return json_text({{"text", line}});
}

void JianliaoOutput::read_own_options(OptionReader& reader) {
    reader.text("authorname", author_name_);
    reader.text("title", title_);
    reader.text("redirecturl", redirect_url_);
    reader.text("imageurl", image_url_);
}

std::string JianliaoOutput::body_of(const std::string& line) const {
    // Options that were never given go out as empty strings, since the members start empty.
    return json_text({{"authorName", author_name_},
                      {"title", title_},
                      {"text", line},
                      {"redirectUrl", redirect_url_},
                      {"imageUrl", image_url_}});
}

}  // namespace rookery::log::outputs
