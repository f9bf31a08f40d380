#pragma once

#include "core/Vec3.h"

#include <type_traits>

namespace GAME {

// Bounding sphere. Plain value; any thread.
struct Sphere
{
    Vec3 center;
    float radius = 0.0f;

    constexpr Sphere() = default;
    constexpr Sphere(Vec3 const& center_, float radius_) : center(center_), radius(radius_) {}
};

static_assert(sizeof(Sphere) == 16 && std::is_standard_layout_v<Sphere> && std::is_trivially_copyable_v<Sphere>);

} // namespace GAME
