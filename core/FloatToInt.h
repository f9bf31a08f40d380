#pragma once

#include <limits>

namespace GAME {

// Truncates toward zero like a cast, but a value beyond the int range gives
// the nearest limit and NaN gives 0, where a cast would be undefined.
inline int SaturateToInt(float value)
{
    if (value != value)
        return 0;
    if (value >= static_cast<float>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<float>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

} // namespace GAME
