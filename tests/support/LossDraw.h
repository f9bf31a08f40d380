#pragma once

#include <cstdint>
#include <random>

namespace GAME::Test {

// What a lossy path does to the datagrams it carries, each a percentage.
struct LossProfile
{
    int dropPercent = 10;
    int duplicatePercent = 10;
    // Held back and sent after the next datagram.
    int reorderPercent = 10;
    // The path's first datagrams are dropped whatever the draw: a test can
    // count on losing what a link sends first.
    int dropFirst = 0;
};

// The fate of each datagram on a lossy path, drawn from a generator seeded by
// the caller so that a run repeats: dropped, held back behind the next, or
// sent, maybe twice. Not thread-safe.
class LossDraw
{
public:
    enum Fate
    {
        FATE_SEND,
        FATE_SEND_TWICE,
        FATE_HOLD,
        FATE_DROP,
    };

    LossDraw(uint32_t seed, LossProfile profile) : m_random(seed), m_profile(profile) {}

    // The next datagram's fate; none is held while `canHold` is false (one is
    // held already).
    Fate Next(bool canHold);

private:
    std::mt19937 m_random;
    LossProfile m_profile;
    int m_drawn = 0;
};

} // namespace GAME::Test
