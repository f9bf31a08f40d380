#include "core/ABBox.h"

#include "core/Ray.h"

#include <limits>

namespace GAME {

// Candidate planes: on each axis where the origin is outside the slab, the
// near face is a candidate; the farthest candidate hit is the entry point
// when it lies within the other two slabs.
float ABBox::IntersectRay(Ray const& ray) const
{
    float constexpr kMiss = std::numeric_limits<float>::infinity();
    Vec3 const lo = GetMin();
    Vec3 const hi = GetMax();
    Vec3 const& o = ray.origin;
    Vec3 const& d = ray.direction;

    bool inside = true;
    float candT[3] = {-1.0f, -1.0f, -1.0f};
    for (int i = 0; i < 3; ++i) {
        float plane;
        if (o[i] < lo[i])
            plane = lo[i];
        else if (o[i] > hi[i])
            plane = hi[i];
        else
            continue;
        inside = false;
        if (d[i] != 0.0f)
            candT[i] = (plane - o[i]) / d[i];
    }
    if (inside)
        return 0.0f;

    int w = 0;
    for (int i = 1; i < 3; ++i)
        if (candT[i] > candT[w])
            w = i;
    if (!(candT[w] > 0.0f))
        return kMiss;
    for (int j = 0; j < 3; ++j) {
        if (j == w)
            continue;
        float const c = o[j] + candT[w] * d[j];
        if (c < lo[j] || c > hi[j])
            return kMiss;
    }
    return candT[w];
}

} // namespace GAME
