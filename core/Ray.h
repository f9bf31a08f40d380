#pragma once

#include "core/Vec3.h"

#include <type_traits>

namespace GAME {

// A ray or line: distances along it are in units of the direction's length
// (the point at t is origin + t * direction), so the direction need not be
// unit length. Plain value; any thread.
struct Ray
{
    Vec3 origin;
    Vec3 direction;

    constexpr Ray() = default;
    constexpr Ray(Vec3 const& origin_, Vec3 const& direction_) : origin(origin_), direction(direction_) {}

    constexpr Vec3 GetPoint(float t) const { return origin + direction * t; }
};

static_assert(sizeof(Ray) == 24 && std::is_standard_layout_v<Ray> && std::is_trivially_copyable_v<Ray>);

} // namespace GAME
