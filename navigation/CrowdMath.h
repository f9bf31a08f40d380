#pragma once

#include "core/Vec3.h"

#include <cmath>

// Small vector helpers of the crowd: most of its tests are horizontal (x, z).
namespace GAME::CROWD {

inline float Dot2D(Vec3 const& a, Vec3 const& b)
{
    return a.x * b.x + a.z * b.z;
}

inline float DistanceSquared2D(Vec3 const& a, Vec3 const& b)
{
    float const dx = b.x - a.x, dz = b.z - a.z;
    return dx * dx + dz * dz;
}

inline float Distance2D(Vec3 const& a, Vec3 const& b)
{
    return std::sqrt(DistanceSquared2D(a, b));
}

// A zero vector stays zero instead of turning non-finite.
inline Vec3 NormalizeOrZero(Vec3 const& v)
{
    float const length = Length(v);
    return length > 0.0f ? v * (1.0f / length) : Vec3();
}

} // namespace GAME::CROWD
