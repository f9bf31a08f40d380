#pragma once

#include "core/ABBox.h"
#include "core/Vec3.h"
#include "core/WorldVec3.h"

namespace GAME {

struct WorldRay;

// An axis-aligned box around a region-relative center. Plain value; main
// thread.
struct WorldABBox
{
    WorldVec3 center;
    Vec3 half;

    WorldABBox() = default;
    WorldABBox(WorldVec3 const& center_, Vec3 const& half_) : center(center_), half(half_) {}

    // The local center and half extents; the region is dropped.
    ABBox GetRegionBox() const { return ABBox(center.GetRegionPosition(), half); }
    // ABBox::IntersectRay of the ray re-based onto the center: 0 from inside,
    // +infinity on a miss (and for a ray or box without a region).
    float GetIntersection(WorldRay const& ray) const;
    // The corners, moved from the center with WorldVec3::Translate.
    WorldVec3 GetMin() const;
    WorldVec3 GetMax() const;
    // Inclusive; false for a point or box without a region.
    bool Contains(WorldVec3 const& point) const { return ABBox(Vec3(), half).Contains(point - center); }
};

} // namespace GAME
