/*
 * Runs one libcurl easy transfer per call: an HTTP POST of a JSON body, or an SMTP upload of a
 * prepared message. Both calls set up their handle through new_handle, so they share the time-out
 * and error buffer, and run curl_easy_perform on the caller's thread. failure_text turns a failure
 * into text, preferring libcurl's detailed buffer over the generic code text. Handles and header
 * lists sit in unique_ptr with libcurl's own free functions, so each one is released on every
 * return path.
 */
#include "rookery/log/outputs/curl_transfer.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cstring>
#include <memory>

namespace rookery::log::outputs {
namespace {

struct HandleDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Handle = std::unique_ptr<CURL, HandleDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

// Reports every byte as taken, so libcurl drops a response body instead of treating a short count
// as a write error that aborts the transfer.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

struct Upload {
    const std::string* text;
    std::size_t at = 0;
};

// Hands libcurl the next slice of the message, at most the buffer it offers; once at reaches the
// end it returns 0, which libcurl takes as the end of the upload. A 10-byte message with a 16 KiB
// buffer goes out in one call, and the next call returns 0.
size_t read_upload(char* into, size_t size, size_t count, void* user) {
    auto& upload = *static_cast<Upload*>(user);
    const std::size_t n = std::min(size * count, upload.text->size() - upload.at);
    std::memcpy(into, upload.text->data() + upload.at, n);
    upload.at += n;
    return n;
}

// A handle with what every transfer here shares: bounded time, no signals
// (the handle is used on a thread of its own), an error buffer.
Handle new_handle(std::chrono::milliseconds timeout, char* error_buffer) {
    Handle h(curl_easy_init());
    if (!h) return h;
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, error_buffer);
    // Emptied so that failure_text can tell whether libcurl wrote a detail during the transfer.
    error_buffer[0] = '\0';
    return h;
}

std::string failure_text(CURLcode code, const char* error_buffer) {
    return error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(code);
}

std::string host_part(std::string host) {
    if (const auto scheme = host.find("://"); scheme != std::string::npos)
        host = host.substr(scheme + 3);
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        return host.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    // One colon: host and port; more: an IPv6 address without brackets.
    if (host.find(':') == host.rfind(':')) return host.substr(0, host.find(':'));
    return host;
}

}  // namespace

void start_curl() { curl_global_init(CURL_GLOBAL_DEFAULT); }

bool is_loopback_host(const std::string& host) {
    const std::string name = host_part(host);
    if (name == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, name.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::optional<std::string> post_json(const std::string& url, const std::string& body,
                                     std::chrono::milliseconds timeout) {
    // Declared before the handle, so the buffer libcurl writes into outlives the handle.
    char error_buffer[CURL_ERROR_SIZE];
    Handle h = new_handle(timeout, error_buffer);
    if (!h) return "web hook: cannot make a transfer";
    List headers(curl_slist_append(nullptr, "Content-Type: application/json"));
    curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, discard);
    if (const CURLcode code = curl_easy_perform(h.get()); code != CURLE_OK)
        return "web hook: " + failure_text(code, error_buffer);
    long status = 0;
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
    // Only a 2xx answer counts as success; a redirect such as 301 comes back as an error text with
    // its status.
    if (status < 200 || status > 299) return "web hook answered status " + std::to_string(status);
    return std::nullopt;
}

std::optional<std::string> send_mail(const MailServer& server, const std::string& from,
                                     const std::vector<std::string>& to, const std::string& message,
                                     std::chrono::milliseconds timeout) {
    char error_buffer[CURL_ERROR_SIZE];
    Handle h = new_handle(timeout, error_buffer);
    if (!h) return "mail: cannot make a transfer";
    const std::string url =
        server.host.find("://") == std::string::npos ? "smtp://" + server.host : server.host;
    curl_slist* list = nullptr;
    for (const auto& address : to)
        if (curl_slist* grown = curl_slist_append(list, ("<" + address + ">").c_str()))
            list = grown;
    const List recipients(list);
    const std::string sender = "<" + from + ">";
    Upload upload{&message};
    curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(h.get(), CURLOPT_MAIL_FROM, sender.c_str());
    curl_easy_setopt(h.get(), CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(h.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h.get(), CURLOPT_READFUNCTION, read_upload);
    curl_easy_setopt(h.get(), CURLOPT_READDATA, &upload);
    curl_easy_setopt(h.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
    // CURLUSESSL_TRY uses STARTTLS when the server offers it and goes on in plain text otherwise;
    // CURLUSESSL_ALL makes the transfer fail without TLS.
    long tls = CURLUSESSL_TRY;
    if (!server.username.empty()) {
        curl_easy_setopt(h.get(), CURLOPT_USERNAME, server.username.c_str());
        curl_easy_setopt(h.get(), CURLOPT_PASSWORD, server.password.c_str());
        // A password crosses a network only encrypted.
        if (!is_loopback_host(server.host)) tls = CURLUSESSL_ALL;
    }
    curl_easy_setopt(h.get(), CURLOPT_USE_SSL, tls);
    if (const CURLcode code = curl_easy_perform(h.get()); code != CURLE_OK)
        return "mail: " + failure_text(code, error_buffer);
    return std::nullopt;
}

}  // namespace rookery::log::outputs
