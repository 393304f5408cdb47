#pragma once
#include <openssl/ssl.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <shared_mutex>

namespace rookery::tls {

// One key of the session-ticket ring: its name travels in each ticket in the clear;
// the two secrets seal it (AES-256-CBC and HMAC-SHA256, the shape OpenSSL expects).
struct TicketKey {
    std::array<unsigned char, 16> name{};
    std::array<unsigned char, 32> cipher_key{};
    std::array<unsigned char, 32> mac_key{};
};

// The keys that seal session tickets, rotated so that a stolen key opens only the
// sessions of a bounded window. The newest key seals new tickets for one rotation
// period; the previous `kept` keys still open tickets (whose sessions then get a fresh
// ticket), after which they are wiped. Keys are random, live only in memory and are
// never shown. Safe to use from every worker thread at once.
class TicketKeys {
  public:
    using Clock = std::chrono::steady_clock;

    TicketKeys(std::chrono::seconds rotation, int kept,
               std::function<Clock::time_point()> now = &Clock::now);
    ~TicketKeys();

    // The key to seal a new ticket with; rotates first when the current one's time is up.
    TicketKey sealing_key();

    struct Found {
        TicketKey key;
        bool current = false;  // false: the ticket should be replaced by a fresh one
    };
    // The key a ticket names, or nothing when it is not one of the ring (too old, or
    // not made here).
    std::optional<Found> opening_key(const unsigned char* name);

    // How long a session may be resumed: as long as its ticket's key can open it.
    std::chrono::seconds lifetime() const { return rotation_ * kept_; }

    // Installs the ring as ssl_ctx's ticket key callback; the ring must outlive ssl_ctx.
    void install(SSL_CTX* ssl_ctx);

  private:
    void rotate_if_due();
    void add_key();

    std::chrono::seconds rotation_;
    int kept_;
    std::function<Clock::time_point()> now_;
    std::shared_mutex mutex_;
    std::deque<TicketKey> keys_;  // newest first
    Clock::time_point next_rotation_;
};

}  // namespace rookery::tls
