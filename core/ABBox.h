#pragma once

#include "core/Vec3.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace GAME {

struct Ray;

// Signs of the half extents of the eight box corners, shared by both box
// types: corners 0 to 3 go round the lower (-y) face, corner k + 4 lies above
// corner k.
inline constexpr float kBoxCornerSigns[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1},
                                                {-1, 1, -1},  {1, 1, -1},  {1, 1, 1},  {-1, 1, 1}};

// Axis-aligned box: min = center - half, max = center + half; half components
// are >= 0 for a valid box. Plain value; any thread.
struct ABBox
{
    Vec3 center;
    Vec3 half;

    constexpr ABBox() = default;
    constexpr ABBox(Vec3 const& center_, Vec3 const& half_) : center(center_), half(half_) {}
    static constexpr ABBox FromMinMax(Vec3 const& lo, Vec3 const& hi) { return {(lo + hi) * 0.5f, (hi - lo) * 0.5f}; }

    constexpr Vec3 GetMin() const { return center - half; }
    constexpr Vec3 GetMax() const { return center + half; }

    // The smallest box holding both.
    ABBox Merge(ABBox const& other) const;
    void GetCorners(Vec3 out[8]) const;
    // Grows the box to hold the points as well as its current extent; does
    // nothing for a null array. Start from a degenerate box at the first point
    // to bound the points alone.
    void AddPoints(Vec3 const* points, uint32_t count);

    // Inclusive: a point on the surface is inside.
    bool Contains(Vec3 const& p) const
    {
        return std::fabs(p.x - center.x) <= half.x && std::fabs(p.y - center.y) <= half.y &&
               std::fabs(p.z - center.z) <= half.z;
    }
    // Distance along the ray to the box, in units of the direction's length:
    // 0 when the origin is inside or on the surface, +infinity on a miss.
    float IntersectRay(Ray const& ray) const;

    constexpr bool operator==(ABBox const& o) const { return center == o.center && half == o.half; }
    constexpr bool operator!=(ABBox const& o) const { return !(*this == o); }
};

inline ABBox ABBox::Merge(ABBox const& other) const
{
    Vec3 const a = GetMin(), b = GetMax(), c = other.GetMin(), e = other.GetMax();
    Vec3 const lo(std::min(a.x, c.x), std::min(a.y, c.y), std::min(a.z, c.z));
    Vec3 const hi(std::max(b.x, e.x), std::max(b.y, e.y), std::max(b.z, e.z));
    return FromMinMax(lo, hi);
}

inline void ABBox::GetCorners(Vec3 out[8]) const
{
    for (int k = 0; k < 8; ++k)
        out[k] = Vec3(center.x + kBoxCornerSigns[k][0] * half.x, center.y + kBoxCornerSigns[k][1] * half.y,
                      center.z + kBoxCornerSigns[k][2] * half.z);
}

inline void ABBox::AddPoints(Vec3 const* points, uint32_t count)
{
    if (points == nullptr)
        return;
    Vec3 lo = GetMin();
    Vec3 hi = GetMax();
    for (uint32_t i = 0; i < count; ++i) {
        Vec3 const& p = points[i];
        lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    *this = FromMinMax(lo, hi);
}

static_assert(sizeof(ABBox) == 24 && std::is_standard_layout_v<ABBox> && std::is_trivially_copyable_v<ABBox>);

} // namespace GAME
