#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "rookery/log/output.hpp"
#include "rookery/log/outputs/background_sender.hpp"
#include "rookery/log/outputs/curl_transfer.hpp"

namespace rookery::log::outputs {

struct SmtpOptions {
    MailServer server;  // "host", "username", "password"
    std::string subject;
    std::string from_address;
    std::vector<std::string> send_tos;
    std::int64_t level = 7;
};

// The "smtp" output: sends each line (time header and body) as one plain-text
// mail from "fromAddress" to every address of "sendTos", with "subject", via
// the SMTP server "host"; AUTH with "username" and "password" when a user name
// is given. The password is kept only for the server: no error text of this
// output holds it. Mails leave through a BackgroundSender, each bounded by
// `timeout`.
class SmtpOutput : public Output {
  public:
    explicit SmtpOutput(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    ~SmtpOutput() override;

    std::optional<std::string> apply_options(std::string_view options) override;
    std::optional<std::string> write(std::chrono::system_clock::time_point moment,
                                     std::string_view body, Level level) override;
    void flush() override { sender_.flush(); }
    void close() override { sender_.stop(); }

  private:
    std::chrono::milliseconds timeout_;
    SmtpOptions options_;
    BackgroundSender sender_;
};

// The mail of one log line: header fields, a blank line and the line, every
// line end CRLF (the line's own line feeds too). `date` is the RFC 5322 date.
std::string mail_message(const SmtpOptions& options, const std::string& date,
                         std::string_view line);

}  // namespace rookery::log::outputs
