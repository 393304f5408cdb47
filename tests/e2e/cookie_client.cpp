#include "cookie_client.hpp"

#include <curl/curl.h>

#include <stdexcept>

namespace e2e {
namespace {

// curl_ is declared void* in the header, which does not include curl.h. This cast restores the
// CURL* type.
CURL* handle(void* p) { return static_cast<CURL*>(p); }

size_t on_body(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    // libcurl aborts the transfer unless the callback reports every byte it was handed as
    // consumed.
    return size * n;
}

size_t on_header(char* data, size_t size, size_t n, void* out) {
    std::string line(data, size * n);
    auto* headers = static_cast<std::vector<std::pair<std::string, std::string>>*>(out);
    // libcurl passes every header line here, including each status line. Clearing at a status line
    // leaves only the headers of the last answer, for example after a 100 Continue.
    if (line.rfind("HTTP/", 0) == 0) headers->clear();  // a new answer begins
    // The blank line that ends the headers, and the status line, contain no colon and are skipped.
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
        headers->emplace_back(line.substr(0, colon), value);
    }
    return size * n;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::vector<std::string> CookieClient::Answer::all(std::string_view name) const {
    std::vector<std::string> out;
    // Values come back in the order received, with an empty vector when the field is absent.
    for (const auto& [n, v] : headers)
        if (same_name(n, name)) out.push_back(v);
    return out;
}

CookieClient::CookieClient(unsigned short port)
    : curl_(curl_easy_init()), base_("http://127.0.0.1:" + std::to_string(port)) {
    if (curl_ == nullptr) throw std::runtime_error("curl_easy_init failed");
    // An empty file name switches on the cookie engine without reading any file.
    curl_easy_setopt(handle(curl_), CURLOPT_COOKIEFILE, "");  // the cookie engine, in memory
    curl_easy_setopt(handle(curl_), CURLOPT_TIMEOUT, 10L);
}

CookieClient::~CookieClient() { curl_easy_cleanup(handle(curl_)); }

CookieClient::Answer CookieClient::perform(const std::string& target,
                                           const std::vector<std::string>& headers) {
    Answer a;
    CURL* c = handle(curl_);
    const std::string url = base_ + target;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    // a is a local that is returned by value only after the transfer ends, so the pointers handed
    // to the callbacks stay valid for the whole transfer.
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &a.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &a.headers);
    curl_slist* list = nullptr;
    for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    const CURLcode rc = curl_easy_perform(c);
    // The list is detached before it is freed, so the handle never holds a pointer to freed memory
    // when a later call runs.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(list);
    // Only transport failures throw. HTTP error statuses such as 404 return normally, with status
    // set.
    if (rc != CURLE_OK) throw std::runtime_error(std::string("curl: ") + curl_easy_strerror(rc));
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.status);
    return a;
}

CookieClient::Answer CookieClient::get(const std::string& target,
                                       const std::vector<std::string>& headers) {
    // This resets the method explicitly, because a preceding post leaves the handle in POST mode.
    curl_easy_setopt(handle(curl_), CURLOPT_HTTPGET, 1L);
    return perform(target, headers);
}

CookieClient::Answer CookieClient::post(const std::string& target, const std::string& body,
                                        const std::vector<std::string>& headers) {
    curl_easy_setopt(handle(curl_), CURLOPT_POST, 1L);
    // The size is set before COPYPOSTFIELDS so that libcurl copies exactly body.size() bytes, not
    // up to the first NUL. The copy also means body need not outlive the call.
    curl_easy_setopt(handle(curl_), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(handle(curl_), CURLOPT_COPYPOSTFIELDS, body.c_str());
    return perform(target, headers);
}

std::optional<std::string> CookieClient::cookie(std::string_view name) const {
    curl_slist* cookies = nullptr;
    curl_easy_getinfo(handle(curl_), CURLINFO_COOKIELIST, &cookies);
    std::optional<std::string> found;
    // Netscape format: domain, tailmatch, path, secure, expires, name, value (tab-separated).
    for (curl_slist* c = cookies; c != nullptr; c = c->next) {
        std::vector<std::string> parts;
        std::string line = c->data, part;
        for (char ch : line) {
            if (ch == '\t') {
                parts.push_back(part);
                part.clear();
            } else {
                part.push_back(ch);
            }
        }
        parts.push_back(part);
        // Lines that do not split into seven fields are ignored. When a name occurs on several
        // lines, the last one wins.
        if (parts.size() == 7 && parts[5] == name) found = parts[6];
    }
    curl_slist_free_all(cookies);
    return found;
}

void CookieClient::put_cookie(const std::string& name, const std::string& value) {
    // Netscape form, so that it replaces the server's host-only cookie of that name.
    const std::string line = "127.0.0.1\tFALSE\t/\tFALSE\t0\t" + name + "\t" + value;
    curl_easy_setopt(handle(curl_), CURLOPT_COOKIELIST, line.c_str());
}

}  // namespace e2e
