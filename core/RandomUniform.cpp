#include "core/RandomUniform.h"

namespace GAME {

float UniformFloatFromState(uint32_t state, float min, float max)
{
    // 4.656613e-10f is exactly 2^-31; the order of the operations is part of
    // the sequence callers reproduce.
    float const unit = static_cast<float>(state) * 4.656613e-10f;
    return unit * (max - min) + min;
}

int UniformIntFromState(uint32_t state, int min, int max)
{
    // Unsigned arithmetic: the range size of the full int range wraps to 0.
    uint32_t range = static_cast<uint32_t>(max) - static_cast<uint32_t>(min) + 1u;
    if (range == 0)
        range = 1;
    return static_cast<int>(static_cast<uint32_t>(min) + state % range);
}

} // namespace GAME
