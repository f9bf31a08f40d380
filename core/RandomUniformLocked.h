#pragma once

#include "core/CriticalSection.h"

#include <cstdint>

namespace GAME {

// Park-Miller generator with the multiplier 48271, shared by threads: every
// call advances the state exactly once under the lock. Unseeded, the state is
// 0 and every draw gives its minimum.
class RandomUniformLocked
{
public:
    RandomUniformLocked() = default;

    // The seed is advanced once before use.
    void Seed(unsigned seed);
    unsigned GenerateSeed();
    float FGenerate(float min, float max);
    int IGenerate(int min, int max);

private:
    uint32_t Step();

    CriticalSection m_lock;
    uint32_t m_state = 0;
};

} // namespace GAME
