#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace rookery::log::outputs {

// libcurl transfers for the mail and web-hook outputs. Each call makes and
// drops its own handle; no call waits longer than its time-out. Any thread,
// once start_curl() has run.

// libcurl's process-wide set-up; start-up only, before any other thread.
void start_curl();

// POSTs a JSON body to an http or https URL (no other scheme, no redirects
// followed; the server's certificate is checked). Returns the error text, or
// nothing when the server answered with a 2xx status. Error texts never hold
// the URL's path, which for chat web hooks is the secret.
std::optional<std::string> post_json(const std::string& url, const std::string& body,
                                     std::chrono::milliseconds timeout);

struct MailServer {
    std::string host;      // "server:port"; smtp:// or smtps:// may stand in front
    std::string username;  // AUTH when not empty
    std::string password;
};

// Sends a message (header fields, a blank line, the body; CRLF line ends) with
// SMTP. STARTTLS is used when the server offers it; credentials go out only
// over TLS unless the server is on this machine.
std::optional<std::string> send_mail(const MailServer& server, const std::string& from,
                                     const std::vector<std::string>& to, const std::string& message,
                                     std::chrono::milliseconds timeout);

// Reports whether a "server:port" names this machine (localhost or a loopback
// address), where credentials may go without TLS.
bool is_loopback_host(const std::string& host);

}  // namespace rookery::log::outputs
