#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace e2e {

// An HTTP client that keeps cookies as a browser's cookie store does (libcurl's
// cookie engine) and keeps its connection alive between requests.
class CookieClient {
  public:
    explicit CookieClient(unsigned short port);
    ~CookieClient();
    CookieClient(const CookieClient&) = delete;
    CookieClient& operator=(const CookieClient&) = delete;

    struct Answer {
        long status = 0;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // Every value of that header field (name without case), in order.
        std::vector<std::string> all(std::string_view name) const;
    };

    // GET target; extra header lines such as "X-Note: a".
    Answer get(const std::string& target, const std::vector<std::string>& headers = {});
    // POST target with an URL-encoded body.
    Answer post(const std::string& target, const std::string& body,
                const std::vector<std::string>& headers = {});

    // The value the client holds for the cookie, if any.
    std::optional<std::string> cookie(std::string_view name) const;
    // Makes the client hold a cookie for the server, as if the server had set it.
    void put_cookie(const std::string& name, const std::string& value);

  private:
    Answer perform(const std::string& target, const std::vector<std::string>& headers);
    void* curl_;
    std::string base_;
};

}  // namespace e2e
