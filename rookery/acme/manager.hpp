#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "rookery/acme/client.hpp"
#include "rookery/tls/certificate.hpp"

namespace rookery::acme {

struct ManagerOptions {
    // The host names that get certificates; every other name is refused.
    std::vector<std::string> domains;
    // Where the account key and one file per host name (key and chain) are kept.
    std::string cache_dir;
    ClientOptions client;
    // The challenge types to try, in this order: a name whose authorization fails with
    // one is ordered again with the next.
    std::vector<std::string> challenge_types{std::string(tls_alpn_01)};
    // After a failed attempt the next one waits this long, doubling up to max_retry_delay:
    // public ACME servers allow a host name only a few failed validations an hour.
    std::chrono::seconds retry_delay{std::chrono::minutes(10)};
    std::chrono::seconds max_retry_delay{std::chrono::hours(12)};
    // What the manager reports: a certificate taken or issued, an attempt that failed.
    std::function<void(std::string_view)> info, error;
};

// Keeps a certificate for every host name of the options: reads it from the cache
// directory at construction, obtains the missing ones and renews each well before it
// expires (when a third of its lifetime, at most 30 days, remains) on a background task
// of its own, and swaps a renewed one in without a restart. Handshakes choose from it
// by SNI; the HTTP listener asks it for http-01 answers.
//
// Thread-safety: choose() and http01_answer() from any thread at any time; start() once.
class Manager final : public tls::CertificateSource {
  public:
    // Checks the host names (lower-cased, letters, digits, "-" and ".", no empty label;
    // they name files in the cache directory) and creates the cache directory (0700)
    // when it is missing. Throws std::invalid_argument naming a bad name, AcmeError when
    // the directory cannot be made. A cached certificate that cannot be read is logged
    // and obtained afresh.
    explicit Manager(ManagerOptions options);
    // Stops the background task; an attempt in progress gives up at its next wait.
    ~Manager() override;
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // Starts the background task that obtains and renews.
    void start();

    // A handshake for server_name: its certificate when it is one of the host names and
    // one is held; with acme_tls_alpn, the tls-alpn-01 challenge certificate while a
    // validation of that name is under way. Null otherwise (the handshake is refused).
    std::shared_ptr<const tls::Certificate> choose(std::string_view server_name,
                                                   bool acme_tls_alpn) override;

    // The key authorization to answer GET /.well-known/acme-challenge/<token> with
    // while an http-01 validation is under way; nothing for any other token.
    std::optional<std::string> http01_answer(std::string_view token) const;

    // The path of the cache file for host.
    std::string cache_file(std::string_view host) const;

  private:
    class Responder;
    void run();
    bool obtain(const std::string& host);
    void load_cached(const std::string& host);
    std::chrono::system_clock::time_point renewal_time(const std::string& host) const;
    bool wait_for(std::chrono::milliseconds delay);

    ManagerOptions options_;
    std::unique_ptr<Responder> responder_;

    mutable std::shared_mutex certs_lock_;
    std::map<std::string, std::shared_ptr<const tls::Certificate>, std::less<>> certs_;
    std::map<std::string, std::shared_ptr<const tls::Certificate>, std::less<>> alpn_certs_;
    std::map<std::string, std::string, std::less<>> http_tokens_;

    std::mutex stop_lock_;
    std::condition_variable stop_cv_;
    bool stopping_ = false;
    std::thread worker_;
};

// Reports whether text is a host name the manager takes (see the constructor).
bool is_host_name(std::string_view text);

}  // namespace rookery::acme
