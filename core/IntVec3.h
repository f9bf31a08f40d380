#pragma once

#include "core/Vec3.h"

#include <cstdint>
#include <type_traits>

namespace GAME {

// Integer triple: region offsets in the world, grid cells. Plain value; any
// thread.
struct IntVec3
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;

    constexpr IntVec3() = default;
    constexpr IntVec3(int32_t x_, int32_t y_, int32_t z_) : x(x_), y(y_), z(z_) {}

    constexpr IntVec3 operator+(IntVec3 const& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr IntVec3 operator-(IntVec3 const& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr bool operator==(IntVec3 const& o) const { return x == o.x && y == o.y && z == o.z; }
    constexpr bool operator!=(IntVec3 const& o) const { return !(*this == o); }
};

// Region offsets are whole units; this is the one conversion to a float shift.
inline Vec3 ToVec3(IntVec3 const& v)
{
    return Vec3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

static_assert(sizeof(IntVec3) == 12 && std::is_standard_layout_v<IntVec3> && std::is_trivially_copyable_v<IntVec3>);

} // namespace GAME
