/*
 * Re-bases a frustum between regions by changing each plane's distance alone, as the regions
 * differ by a shift.
 */
#include "core/WorldFrustum.h"

#include "core/RegionSpace.h"

namespace GAME {

void WorldFrustum::GetRelativeFrustum(Region const* target, Frustum& out) const
{
    if (target == nullptr)
        return;
    Vec3 const shift = GetOffsetDifference(m_region, target);
    uint32_t const count = m_frustum.GetPlaneCount();
    out.count = count;
    for (uint32_t i = 0; i < count; ++i) {
        Plane const& plane = m_frustum.planes[i];
        // Points move by shift, so with normal (0, 0, 1), d = -5 and shift (0, 0, 2) the plane z =
        // 5 becomes z = 7, d = -7.
        out.planes[i] = Plane(plane.normal, plane.d - Dot(plane.normal, shift));
    }
}

} // namespace GAME
