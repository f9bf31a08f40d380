/*
 * Intersects a ray with an oriented box by narrowing the interval [tMin, tMax] slab by slab along
 * the box's axes.
 */
#include "core/OBBox.h"

#include "core/Ray.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace GAME {

float OBBox::GetRayIntersection(Ray const& ray) const
{
    float constexpr kInfinity = std::numeric_limits<float>::infinity();
    float tMin = -kInfinity;
    float tMax = kInfinity;
    int insideSlabs = 0;
    Vec3 const toCenter = center - ray.origin;
    for (int i = 0; i < 3; ++i) {
        Vec3 const& axis = GetAxis(i);
        float const h = half[i];
        // With e = 5, h = 1 and f = 1 the slab is crossed from 4 to 6.
        float const e = Dot(axis, toCenter);
        float const f = Dot(axis, ray.direction);
        if (h > std::fabs(e))
            ++insideSlabs;
        // A nearly parallel ray skips the division and misses if its origin lies outside the slab.
        if (std::fabs(f) > 1e-4f) {
            float t1 = (e + h) / f;
            float t2 = (e - h) / f;
            if (t1 > t2)
                std::swap(t1, t2);
            tMin = std::max(tMin, t1);
            tMax = std::min(tMax, t2);
            if (tMin > tMax || tMax < 0.0f)
                return kInfinity;
        } else if (-e - h > 0.0f || e - h > 0.0f) {
            return kInfinity;
        }
    }
    if (insideSlabs == 3)
        return 0.0f;
    return tMin > 0.0f ? tMin : tMax;
}

} // namespace GAME
