/*
 * Checks a limiter that gives each source address a budget of its own: a burst at once, then as
 * many actions as the clock time refills. The constructor takes the actions per second, the burst
 * and the number of sources remembered. The tests move a TestClock by hand, so no refill happens
 * unless a test advances it.
 */
#include "network/SourceRateLimiter.h"

#include "core/TestClock.h"

#include <gtest/gtest.h>

#include <string>

namespace GAME {
namespace {

IPVNetworkAddress RateLimiterAddress(char const* text, uint16_t port = 42804)
{
    return IPVNetworkAddress(NETWORK_ADDRESS_IPV4, text, port);
}

// Allowed actions of `source` when it asks `times` times at once.
int AllowedOf(SourceRateLimiter& limiter, IPVNetworkAddress const& source, int times)
{
    int allowed = 0;
    for (int i = 0; i < times; ++i)
        allowed += limiter.Allow(source) ? 1 : 0;
    return allowed;
}

TEST(SourceRateLimiterTest, ABurstAtOnceThenAsManyAsTheRateRefills)
{
    TestClock clock;
    SourceRateLimiter limiter(2, 4, 16);
    IPVNetworkAddress const source = RateLimiterAddress("192.168.1.20");
    struct Step
    {
        int advance;
        int asked;
        int allowed;
    };
    // At two actions a second one takes 500 ms. The refused ask at 499 ms must keep what has been
    // refilled, or the single millisecond after it would not complete an action.
    Step const steps[] = {
        {0, 10, 4},    // the burst
        {499, 1, 0},   // half an action refilled
        {1, 1, 1},     // a whole one
        {1000, 5, 2},  // a second's worth
        {60000, 9, 4}, // a long pause fills the burst, no more
    };
    for (Step const& step : steps) {
        clock.AdvanceMilliseconds(step.advance);
        EXPECT_EQ(AllowedOf(limiter, source, step.asked), step.allowed) << "after " << step.advance << " ms";
    }
}

TEST(SourceRateLimiterTest, SourcesAreTheirAddressesWhateverThePort)
{
    TestClock clock;
    uint8_t const v6[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    struct Case
    {
        char const* name;
        IPVNetworkAddress other;
        bool sameSource;
    };
    Case const cases[] = {
        {"another port", RateLimiterAddress("10.0.0.1", 9), true},
        {"another address", RateLimiterAddress("10.0.0.2"), false},
        {"IPv6", IPVNetworkAddress(v6, 42804), false},
    };
    for (Case const& row : cases) {
        SourceRateLimiter limiter(1, 2, 16);
        EXPECT_EQ(AllowedOf(limiter, RateLimiterAddress("10.0.0.1"), 2), 2) << row.name;
        EXPECT_EQ(AllowedOf(limiter, row.other, 2), row.sameSource ? 0 : 2) << row.name;
    }
}

TEST(SourceRateLimiterTest, TheSourceSeenLeastLatelyGivesWayToANewOne)
{
    TestClock clock;
    SourceRateLimiter limiter(1, 1, 3);
    IPVNetworkAddress const first = RateLimiterAddress("10.0.0.1");
    ASSERT_TRUE(limiter.Allow(first));
    // Two new addresses come between one ask of the first and the next, which with the first fill
    // the limit of three exactly. A refused ask must count as being seen, or the first would be
    // pushed out and allowed again. The clock stands still, so its action cannot come back by
    // time.
    for (int i = 0; i < 1000; ++i) {
        std::string const text = "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250);
        limiter.Allow(RateLimiterAddress(text.c_str()));
        // The first is seen again and again: it stays remembered, spent.
        if (i % 2 == 0) {
            EXPECT_FALSE(limiter.Allow(first)) << i;
        }
    }
    EXPECT_EQ(limiter.GetSourceCount(), 3u);
    // Crowded out at last, it starts afresh.
    for (char const* other : {"10.2.0.1", "10.2.0.2", "10.2.0.3"})
        limiter.Allow(RateLimiterAddress(other));
    EXPECT_TRUE(limiter.Allow(first));
}

} // namespace
} // namespace GAME
