/*
 * Answers ray and corner queries from the box's center: the ray is shifted to put the box at the
 * origin, and the corners lie `half` either way.
 */
#include "core/WorldABBox.h"

#include "core/Ray.h"
#include "core/WorldRay.h"

namespace GAME {

float WorldABBox::GetIntersection(WorldRay const& ray) const
{
    return ABBox(Vec3(), half).IntersectRay(Ray(ray.origin - center, ray.direction));
}

WorldVec3 WorldABBox::GetMin() const
{
    WorldVec3 corner = center;
    corner.Translate(-half, false);
    return corner;
}

WorldVec3 WorldABBox::GetMax() const
{
    WorldVec3 corner = center;
    corner.Translate(half, false);
    return corner;
}

} // namespace GAME
