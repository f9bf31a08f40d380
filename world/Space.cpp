/*
 * Classifies a box against the frustum planes left in `mask` by testing two opposite corners per
 * plane, and clears the planes it lies wholly in front of so that boxes within it can skip them.
 */
#include "world/Space.h"

namespace GAME {

int ClassifyBoxAgainstFrustum(Vec3 const& centre, Vec3 const& half, Frustum const& frustum, PlaneMask& mask)
{
    int result = 2;
    uint32_t const planes = frustum.GetPlaneCount();
    for (uint32_t i = 0; i < planes; ++i) {
        PlaneMask const bit = PlaneMask(1) << i;
        if ((mask & bit) == 0)
            continue;
        Plane const& plane = frustum.planes[i];
        Vec3 const far(plane.normal.x >= 0.0f ? centre.x + half.x : centre.x - half.x,
                       plane.normal.y >= 0.0f ? centre.y + half.y : centre.y - half.y,
                       plane.normal.z >= 0.0f ? centre.z + half.z : centre.z - half.z);
        // Even the corner farthest along the normal is behind, so the whole box is.
        if (plane.GetDistance(far) < 0.0f)
            return 0;
        Vec3 const nearCorner = centre * 2.0f - far;
        if (plane.GetDistance(nearCorner) < 0.0f)
            result = 1;
        else
            mask &= ~bit;
    }
    return result;
}

} // namespace GAME
