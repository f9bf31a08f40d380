#pragma once

#include <limits>
#include <numbers>

namespace GAME::Test {

inline constexpr float kPi = std::numbers::pi_v<float>;
inline constexpr float kInfinity = std::numeric_limits<float>::infinity();
// The distance every ray query reports when it hits nothing.
inline constexpr float kMiss = kInfinity;

} // namespace GAME::Test
