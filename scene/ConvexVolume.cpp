/*
 * Builds new volumes and corner lists from planes whose normals point inward, so a point is inside
 * when its distance to each plane is not negative. One function sweeps a volume's outline along a
 * light direction into a second plane set. The other cuts the lines between plane pairs with the
 * remaining planes and keeps the cuts that lie inside the volume. Neither keeps state between
 * calls.
 */
#include "scene/ConvexVolume.h"

#include "core/Plane.h"
#include "core/Ray.h"
#include "core/Vec3.h"

#include <limits>

namespace GAME {

Frustum& ExtrudeConvexVolumeAlongLight(Frustum& out, Frustum const& in, Vec3 const& lightDirection)
{
    // `out` is emptied before `in` is read, so the two must be different objects.
    out.count = 0;
    uint32_t const count = in.GetPlaneCount();
    for (uint32_t i = 0; i < count; ++i) {
        Plane const& facing = in.planes[i];
        // With light (0, -1, 0), a box's floor plane has normal (0, 1, 0) and dot -1, so it is
        // kept; the ceiling has dot 1 and is dropped. Sides with dot 0 count as facing away and
        // pair with the floor.
        if (!(Dot(facing.normal, lightDirection) < 0.0f))
            continue;
        out.AddPlane(facing);
        for (uint32_t j = 0; j < count; ++j) {
            Plane const& away = in.planes[j];
            if (j == i || !(Dot(away.normal, lightDirection) >= 0.0f))
                continue;
            Ray line;
            if (!facing.IntersectPlane(away, line))
                continue;
            // The silhouette edge swept along the light.
            Vec3 const normal = Normalize(Cross(Normalize(line.direction), -lightDirection));
            // The constant puts the line's origin at distance 0: normal (1, 0, 0) through (3, 0,
            // 0) gives -3.
            out.AddPlane(Plane(normal, -Dot(normal, line.origin)));
        }
    }
    return out;
}

uint32_t ComputeConvexVolumeCorners(Vec3* points, uint32_t largest, Frustum const& volume)
{
    // Rounding rarely leaves a computed corner at exactly 0 from its own three planes, so a strict
    // test would lose real corners.
    constexpr float kTolerance = -0.001f;
    float constexpr kInfinity = std::numeric_limits<float>::infinity();
    uint32_t written = 0;
    if (points == nullptr || largest == 0)
        return 0;
    uint32_t const count = volume.GetPlaneCount();
    auto const inside = [&](Vec3 const& point) {
        // The negated comparison also rejects a NaN distance.
        for (uint32_t k = count; k-- > 0;)
            if (!(volume.planes[k].GetDistance(point) >= kTolerance))
                return false;
        return true;
    };
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t j = i + 1; j < count; ++j) {
            Plane const& a = volume.planes[i];
            Plane const& b = volume.planes[j];
            float const cosine = Dot(a.normal, b.normal);
            // Unit normals with cosine 1 or -1 belong to parallel planes, which share no single
            // line.
            if (1.0f - cosine * cosine == 0.0f)
                continue;
            Ray line;
            if (!a.IntersectPlane(b, line))
                continue;
            // Bounds along the line: planes crossed inward raise `greatest`, planes crossed
            // outward lower `smallest`.
            float greatest = -kInfinity;
            float smallest = kInfinity;
            // Starting above j visits each triple of planes once.
            for (uint32_t k = j + 1; k < count; ++k) {
                Plane const& cut = volume.planes[k];
                float const along = Dot(cut.normal, line.direction);
                if (along == 0.0f)
                    continue;
                // Distance changes by `along` per unit of t, so distance 6 with `along` -2 reaches
                // the plane at t = 3.
                float const t = -cut.GetDistance(line.origin) / along;
                // A cut that does not tighten its bound lies beyond, or on, one already seen on
                // that side, so it adds nothing new.
                if (along > 0.0f ? !(t > greatest) : !(t < smallest))
                    continue;
                (along > 0.0f ? greatest : smallest) = t;
                Vec3 const point = line.GetPoint(t);
                if (!inside(point))
                    continue;
                points[written++] = point;
                if (written == largest)
                    return written;
            }
        }
    }
    return written;
}

} // namespace GAME
