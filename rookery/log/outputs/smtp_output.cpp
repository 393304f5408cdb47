/*
 * Turns each log line into one plain-text mail and queues it for sending. apply_options reads and
 * checks the options, stores them, and starts the BackgroundSender with a callback that calls
 * send_mail with the stored server, addresses and timeout. write filters by level, builds the mail
 * with mail_message and pushes it onto the sender's queue. The callback reads options_ through
 * this, so the sender has to stop before the output is destroyed.
 */
#include "rookery/log/outputs/smtp_output.hpp"

#include <ctime>

#include "rookery/log/outputs/option_reader.hpp"
#include "rookery/log/time_header.hpp"

namespace rookery::log::outputs {
namespace {

// The queue capacity handed to the BackgroundSender.
constexpr std::size_t queue_capacity = 1000;

bool has_line_break(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// An address goes into "MAIL FROM:<...>" and "RCPT TO:<...>" as it stands.
bool is_plain_address(std::string_view address) {
    // Empty addresses and any with CR, LF, angle brackets or a space are refused, so an address
    // can neither close its bracket nor start a new command or header line.
    return !address.empty() && address.find_first_of("\r\n<> ") == std::string_view::npos;
}

std::string mail_date(std::chrono::system_clock::time_point moment) {
    const std::time_t t = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    // Local time, so that %z writes the local offset from UTC that the date field carries.
    localtime_r(&t, &local);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S %z", &local);
    return text;
}

}  // namespace

std::string mail_message(const SmtpOptions& options, const std::string& date,
                         std::string_view line) {
    std::string to;
    // Addresses are joined by ", " in the order of "sendTos".
    for (const auto& address : options.send_tos) {
        if (!to.empty()) to += ", ";
        to += address;
    }
    // Subject and addresses go in unchanged; apply_options has already refused line breaks in
    // them, so they cannot add header lines.
    std::string message = "Date: " + date + "\r\nFrom: " + options.from_address + "\r\nTo: " + to +
                          "\r\nSubject: " + options.subject +
                          "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8"
                          "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    // Bare CR or LF in a line become CRLF, so that no line of the body can
    // pass for the end of the data; libcurl doubles a leading dot.
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\r') {
            // A CR LF pair counts once: "a\r\nb", "a\rb" and "a\nb" all give "a", CRLF, "b".
            if (i + 1 < line.size() && line[i + 1] == '\n') ++i;
            message += "\r\n";
        } else if (c == '\n') {
            message += "\r\n";
        } else {
            message += c;
        }
    }
    // Ends the last body line.
    message += "\r\n";
    return message;
}

SmtpOutput::SmtpOutput(std::chrono::milliseconds timeout)
    : timeout_(timeout), sender_("smtp", queue_capacity) {}

// Stops the worker before any member is destroyed, because its callback reads options_ and
// timeout_ through this.
SmtpOutput::~SmtpOutput() { sender_.stop(); }

std::optional<std::string> SmtpOutput::apply_options(std::string_view text) {
    OptionReader reader(text);
    SmtpOptions o;
    reader.text("username", o.server.username);
    reader.text("password", o.server.password);
    reader.text("host", o.server.host);
    reader.text("subject", o.subject);
    reader.text("fromAddress", o.from_address);
    reader.text_list("sendTos", o.send_tos);
    reader.integer("level", o.level);
    // Faults of JSON type are reported before any value check runs.
    if (reader.error()) return reader.error();
    if (o.server.host.empty()) return "option \"host\" is missing";
    if (!is_plain_address(o.from_address)) return "option \"fromAddress\" is not a mail address";
    if (o.send_tos.empty()) return "option \"sendTos\" names no address";
    for (const auto& address : o.send_tos)
        if (!is_plain_address(address))
            return "option \"sendTos\" holds a text that is not a mail address";
    if (has_line_break(o.subject)) return "option \"subject\" holds a line break";
    // options_ is replaced only after every check passes, so a failing call leaves the earlier
    // options in place.
    options_ = std::move(o);
    sender_.start([this](const std::string& message) {
        return send_mail(options_.server, options_.from_address, options_.send_tos, message,
                         timeout_);
    });
    return std::nullopt;
}

std::optional<std::string> SmtpOutput::write(std::chrono::system_clock::time_point moment,
                                             std::string_view body, Level level) {
    // Levels with a larger number than "level" are dropped without error: with "level" 3, levels 0
    // to 3 are sent and 4 is not.
    if (static_cast<std::int64_t>(level) > options_.level) return std::nullopt;
    const auto header = time_header(moment);
    std::string line(header.data(), header.size());
    line.append(body);
    // write returns whatever push reports; the mail itself leaves later, on the sender's thread.
    return sender_.push(mail_message(options_, mail_date(moment), line));
}

}  // namespace rookery::log::outputs
