#include "core/Rand.h"

#include <atomic>
#include <cstdint>

namespace GAME {

namespace {
std::atomic<uint32_t> s_randState{1};

constexpr uint32_t NextRandState(uint32_t state)
{
    return state * 214013u + 2531011u;
}
} // namespace

int Rand()
{
    // One step per call even when threads race: the state is swapped only if
    // nobody advanced it meanwhile.
    uint32_t state = s_randState.load(std::memory_order_relaxed);
    uint32_t next = NextRandState(state);
    while (!s_randState.compare_exchange_weak(state, next, std::memory_order_relaxed))
        next = NextRandState(state);
    return static_cast<int>((next >> 16) & 0x7fffu);
}

void SeedRand(unsigned seed)
{
    s_randState.store(seed, std::memory_order_relaxed);
}

} // namespace GAME
