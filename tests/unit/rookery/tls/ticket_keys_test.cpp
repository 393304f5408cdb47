/*
 * Tests a ring of session-ticket keys built from a rotation interval, a count of kept keys and a
 * clock function. sealing_key gives the key that seals new tickets and rotates it as the clock
 * moves. opening_key looks a key up by its name bytes and reports whether that key is still the
 * current one. A clock moved by hand drives every step.
 */
#include "rookery/tls/ticket_keys.hpp"

#include <gtest/gtest.h>

namespace rookery::tls {

namespace {

// A clock the test moves by hand.
struct FakeClock {
    // The ring reads now through the lambda below, which captures this, so the clock must outlive
    // the ring and each change to now is seen at the ring's next call.
    TicketKeys::Clock::time_point now{};
    std::function<TicketKeys::Clock::time_point()> fn() {
        return [this] { return now; };
    }
};

}  // namespace

TEST(TicketKeys, KeysRotateAndAgeOutOfTheRing) {
    FakeClock clock;
    TicketKeys ring(std::chrono::hours(1), 2, clock.fn());
    // A one-hour interval with two keys gives 1 h × 2 = 2 h.
    EXPECT_EQ(ring.lifetime(), std::chrono::hours(2));

    const TicketKey first = ring.sealing_key();
    auto found = ring.opening_key(first.name.data());
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->current);
    EXPECT_EQ(found->key.cipher_key, first.cipher_key);
    EXPECT_EQ(found->key.mac_key, first.mac_key);

    clock.now += std::chrono::minutes(59);
    EXPECT_EQ(ring.sealing_key().name, first.name) << "rotated before its hour";

    clock.now += std::chrono::minutes(1);
    const TicketKey second = ring.sealing_key();
    EXPECT_NE(second.name, first.name);
    EXPECT_NE(second.cipher_key, first.cipher_key);
    found = ring.opening_key(first.name.data());
    ASSERT_TRUE(found) << "a ticket of the previous key still opens";
    EXPECT_FALSE(found->current) << "and is to be replaced";

    // At 2 h the first key, replaced at 1 h, still opens; at 3 h it no longer does.
    clock.now += std::chrono::hours(1);
    EXPECT_TRUE(ring.opening_key(first.name.data()));
    clock.now += std::chrono::hours(1);
    EXPECT_FALSE(ring.opening_key(first.name.data())) << "kept past two rotations";
    found = ring.opening_key(second.name.data());
    ASSERT_TRUE(found) << "the second key's window is still open";
    EXPECT_FALSE(found->current);
}

TEST(TicketKeys, QuietPeriodsAgeTheRingToo) {
    FakeClock clock;
    TicketKeys ring(std::chrono::hours(1), 2, clock.fn());
    const TicketKey first = ring.sealing_key();
    // No handshake for a day: the first key must not come back as current or at all.
    clock.now += std::chrono::hours(24);
    EXPECT_FALSE(ring.opening_key(first.name.data()));
    EXPECT_NE(ring.sealing_key().name, first.name);
}

TEST(TicketKeys, UnknownNamesOpenNothing) {
    TicketKeys ring(std::chrono::hours(1), 2);
    TicketKey stranger;
    stranger.name.fill(0xab);
    EXPECT_FALSE(ring.opening_key(stranger.name.data()));
}

}  // namespace rookery::tls
