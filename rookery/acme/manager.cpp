/*
 * Keeps certificates for the configured host names on a background thread. The constructor checks
 * the names, prepares the cache directory and loads cached PEM files into certs_. start() then
 * launches run(), which finds each host's due time from renewal_time() and any backoff, calls
 * obtain() when it is due, and sleeps in wait_for() until the earliest next due time. obtain()
 * publishes challenges through the nested Responder into alpn_certs_ or http_tokens_, where
 * choose() and http01_answer() read them under a shared lock. certs_lock_ guards all three maps,
 * while stop_lock_, stop_cv_ and stopping_ let the destructor cut short every wait, including the
 * Client's own.
 */
#include "rookery/acme/manager.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "rookery/acme/certificate_files.hpp"
#include "rookery/acme/challenge.hpp"
#include "rookery/acme/error.hpp"

namespace rookery::acme {
namespace {

using Clock = std::chrono::system_clock;

// Formats t as UTC to the second for log lines; gmtime_r is the reentrant form, so the worker
// thread can call it while other threads format times. The 32-byte buffer holds the 23 characters
// the format produces for a four-digit year, plus the terminator.
std::string utc_text(Clock::time_point t) {
    std::time_t s = Clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&s, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

}  // namespace

// Walks text once and treats the end of text as a final dot, so the last label is checked like the
// others. Each label must have 1 to 63 characters from a-z, 0-9 and '-', and must not start or end
// with '-'. Example: "a.-b" fails at the end, where label is 2 and text[i - label] is the '-';
// "a..b" fails at the second dot with label 0; an upper-case letter or '_' fails at once.
bool is_host_name(std::string_view text) {
    if (text.empty() || text.size() > 253) return false;
    std::size_t label = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            if (label == 0 || label > 63) return false;
            // text[i - 1] is the label's last character and text[i - label] its first; both
            // indexes are in range because the check above guarantees label is at least 1.
            if (text[i - 1] == '-' || text[i - label] == '-') return false;
            label = 0;
            continue;
        }
        char c = text[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
        ++label;
    }
    return true;
}

// Puts the challenge answers where choose() and http01_answer() find them.
class Manager::Responder final : public ChallengeResponder {
  public:
    explicit Responder(Manager& m) : m_(m) {}
    // Only tls-alpn-01 and http-01 are stored; any other type is ignored. The challenge
    // certificate is built before the lock is taken, so handshakes are not held up while it is
    // made. insert_or_assign replaces an earlier answer for the same host or token.
    void present(std::string_view type, std::string_view host, std::string_view token,
                 std::string_view key_auth) override {
        if (type == tls_alpn_01) {
            auto cert = std::make_shared<const tls::Certificate>(tls_alpn_certificate(host, key_auth));
            std::unique_lock lock(m_.certs_lock_);
            m_.alpn_certs_.insert_or_assign(std::string(host), std::move(cert));
        } else if (type == http_01) {
            std::unique_lock lock(m_.certs_lock_);
            m_.http_tokens_.insert_or_assign(std::string(token), std::string(key_auth));
        }
    }
    // Removes what present() stored; a host or token that is absent is left alone, so withdrawing
    // twice does nothing.
    void withdraw(std::string_view type, std::string_view host, std::string_view token) override {
        std::unique_lock lock(m_.certs_lock_);
        if (type == tls_alpn_01) {
            if (auto it = m_.alpn_certs_.find(host); it != m_.alpn_certs_.end()) m_.alpn_certs_.erase(it);
        } else if (type == http_01) {
            if (auto it = m_.http_tokens_.find(token); it != m_.http_tokens_.end()) m_.http_tokens_.erase(it);
        }
    }

  private:
    Manager& m_;
};

// The order matters. Names are checked before any of them becomes a file name, and empty callbacks
// are replaced so later code can call them without testing. The wait hook is installed last, so
// every Client that obtain() builds from options_.client sleeps through wait_for() and wakes when
// the manager stops.
Manager::Manager(ManagerOptions options)
    : options_(std::move(options)), responder_(std::make_unique<Responder>(*this)) {
    for (const std::string& host : options_.domains)
        if (!is_host_name(host))
            throw std::invalid_argument("\"" + host + "\" is not a lower-case host name");
    if (!options_.info) options_.info = [](std::string_view) {};
    if (!options_.error) options_.error = [](std::string_view) {};
    std::error_code ec;
    if (!std::filesystem::exists(options_.cache_dir, ec)) {
        std::filesystem::create_directories(options_.cache_dir, ec);
        // Only a directory made here is narrowed: the default "." is the deployment's own.
        if (ec || ::chmod(options_.cache_dir.c_str(), 0700) != 0)
            throw AcmeError("cannot create the certificate cache directory " + options_.cache_dir +
                            (ec ? ": " + ec.message() : std::string()));
    }
    // Runs before start() can launch the worker, so load_cached() fills certs_ without taking
    // certs_lock_.
    for (const std::string& host : options_.domains) load_cached(host);
    options_.client.wait = [this](std::chrono::milliseconds d) { return wait_for(d); };
}

// stopping_ is set under stop_lock_ before notify_all, so a waiter cannot test the predicate and
// then miss the wake-up. join() then waits for run() to return, which it does at its next
// wait_for().
Manager::~Manager() {
    {
        std::lock_guard lock(stop_lock_);
        stopping_ = true;
    }
    stop_cv_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void Manager::start() {
    // Call at most once: assigning to worker_ while it still holds a joinable thread calls
    // std::terminate.
    worker_ = std::thread([this] {
        // curl runs with CURLOPT_NOSIGNAL (it must not touch signals in a threaded
        // program), so a write to a connection the ACME server dropped would raise SIGPIPE
        // and end the process. Blocked on this thread, where every transfer runs, the write
        // fails with EPIPE instead and the attempt is reported like any other failure.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        run();
    });
}

std::string Manager::cache_file(std::string_view host) const {
    return (std::filesystem::path(options_.cache_dir) / (std::string(host) + ".pem")).string();
}

// The flag picks a single table. An ordinary handshake therefore never gets a challenge
// certificate, and a validation handshake never gets the real one. The returned shared_ptr keeps
// the certificate alive after a renewal replaces it in the map.
std::shared_ptr<const tls::Certificate> Manager::choose(std::string_view server_name,
                                                        bool acme_tls_alpn) {
    std::shared_lock lock(certs_lock_);
    const auto& table = acme_tls_alpn ? alpn_certs_ : certs_;
    auto it = table.find(server_name);
    return it == table.end() ? nullptr : it->second;
}

std::optional<std::string> Manager::http01_answer(std::string_view token) const {
    std::shared_lock lock(certs_lock_);
    auto it = http_tokens_.find(token);
    if (it == http_tokens_.end()) return std::nullopt;
    return it->second;
}

// A missing file is silent. A file that cannot be read or parsed, or whose leaf does not name
// host, is reported and leaves certs_ with no entry, so renewal_time() returns min() and run()
// obtains a certificate at once.
void Manager::load_cached(const std::string& host) {
    const std::string file = cache_file(host);
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return;
    try {
        const std::string pem = read_file(file);
        // The same text is passed for both arguments because one cache file holds both the chain
        // and the key.
        auto cert = parse_certificate(pem, pem);
        if (!cert || !names_host(cert->leaf.get(), host)) {
            options_.error("acme: " + file + " holds no certificate and key for " + host +
                           "; a new one is obtained");
            return;
        }
        const Validity v = validity(cert->leaf.get());
        certs_.insert_or_assign(host, std::make_shared<const tls::Certificate>(std::move(*cert)));
        options_.info("acme: certificate for " + host + " taken from " + file + ", valid until " +
                      utc_text(v.not_after));
    } catch (const AcmeError& e) {
        options_.error(std::string("acme: ") + e.what() + "; a new certificate is obtained");
    }
}

// Renewal begins when a third of the lifetime remains, and never more than 30 days before expiry.
// Example: a 90-day certificate renews 30 days before not_after, and a 7-day one about 2 days 8
// hours before. The pointer is copied out under the lock, so validity() runs without holding it.
Clock::time_point Manager::renewal_time(const std::string& host) const {
    std::shared_ptr<const tls::Certificate> cert;
    {
        std::shared_lock lock(certs_lock_);
        auto it = certs_.find(host);
        if (it != certs_.end()) cert = it->second;
    }
    // With no certificate held, the earliest time point is returned, so the host is always due.
    if (!cert) return Clock::time_point::min();
    const Validity v = validity(cert->leaf.get());
    const auto lifetime = v.not_after - v.not_before;
    const auto ahead = std::min<Clock::duration>(lifetime / 3, std::chrono::hours(24 * 30));
    return v.not_after - ahead;
}

// Returns true when the whole delay elapsed and false as soon as stopping_ is set. A zero delay
// only checks stopping_ under the lock.
bool Manager::wait_for(std::chrono::milliseconds delay) {
    std::unique_lock lock(stop_lock_);
    return !stop_cv_.wait_for(lock, delay, [this] { return stopping_; });
}

// Each challenge type gets a new Client, with the account key loaded again from the cache
// directory; the first success returns, and later types are not tried. The certificate goes into
// certs_ before it is written to disk, so handshakes can use it even if the write fails.
bool Manager::obtain(const std::string& host) {
    for (const std::string& type : options_.challenge_types) {
        try {
            Key account = load_or_create_account_key(
                (std::filesystem::path(options_.cache_dir) / "acme_account.key").string());
            Client client(options_.client, std::move(account));
            auto cert = std::make_shared<const tls::Certificate>(client.obtain(host, type, *responder_));
            {
                std::unique_lock lock(certs_lock_);
                certs_.insert_or_assign(host, cert);
            }
            options_.info("acme: certificate for " + host + " issued, valid until " +
                          utc_text(validity(cert->leaf.get()).not_after));
            // An issued certificate serves even when it cannot be kept: ordering it again
            // would only spend the ACME server's limits.
            try {
                write_private_file(cache_file(host), certificate_pem(*cert));
            } catch (const AcmeError& e) {
                options_.error("acme: certificate for " + host + " not kept: " + e.what());
            }
            return true;
        } catch (const std::exception& e) {
            // While the manager is stopping, the failure is not logged and the remaining types are
            // not tried.
            if (!wait_for(std::chrono::milliseconds(0))) return false;  // stopping: not a fault
            options_.error("acme: certificate for " + host + " not obtained by " + type + ": " +
                           e.what());
        }
    }
    return false;
}

// retry_at and delay are used only on this thread. A host's due time is the later of its renewal
// time and its backoff deadline. With the defaults, failed attempts wait 10, 20, 40, 80 minutes
// and so on, up to 12 hours, and a success clears both entries.
void Manager::run() {
    std::map<std::string, Clock::time_point> retry_at;
    std::map<std::string, std::chrono::seconds> delay;
    for (;;) {
        // Re-checked at least twice a day, so that a clock step cannot hold a renewal off.
        Clock::time_point next = Clock::now() + std::chrono::hours(12);
        for (const std::string& host : options_.domains) {
            Clock::time_point due = renewal_time(host);
            if (auto it = retry_at.find(host); it != retry_at.end()) due = std::max(due, it->second);
            if (due <= Clock::now()) {
                if (obtain(host)) {
                    retry_at.erase(host);
                    delay.erase(host);
                    due = renewal_time(host);
                } else {
                    auto [it, fresh] = delay.try_emplace(host, options_.retry_delay);
                    // try_emplace stores retry_delay on the first failure; each later failure
                    // doubles the stored delay, up to max_retry_delay.
                    if (!fresh) it->second = std::min(it->second * 2, options_.max_retry_delay);
                    due = retry_at[host] = Clock::now() + it->second;
                }
                // Checked after each attempt, so a stop that arrives during a long obtain() ends
                // the loop before the next host is tried.
                if (!wait_for(std::chrono::milliseconds(0))) return;
            }
            next = std::min(next, due);
        }
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
        // A due time already in the past gives a negative wait, which is clamped to zero so the
        // loop runs again at once.
        if (!wait_for(std::max(wait, std::chrono::milliseconds(0)))) return;
    }
}

}  // namespace rookery::acme
