/*
 * Tells whether two volumes overlap. The two box tests project both shapes on one axis after
 * another and return false at the first gap, so true means that no tested axis separates them.
 * Edge cross products come last. The sphere test compares squared distances instead.
 */
#include "core/OverlapTests.h"

#include "core/ABBox.h"
#include "core/OBBox.h"
#include "core/Sphere.h"
#include "core/Vec3.h"

#include <algorithm>
#include <cmath>

namespace GAME {

bool DoBoxesOverlap(ABBox const& a, OBBox const& b)
{
    Vec3 const t = b.center - a.center;
    // r[j][i]: component i of b's axis j.
    float r[3][3];
    float absR[3][3];
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            r[j][i] = b.GetAxis(j)[i];
            // Nearly parallel edges give a cross axis close to zero, where rounding alone could
            // look like a gap; the margin outweighs it and tips close cases towards overlap.
            absR[j][i] = std::fabs(r[j][i]) + 1e-4f;
        }

    for (int i = 0; i < 3; ++i) {
        float const rb = b.half[0] * absR[0][i] + b.half[1] * absR[1][i] + b.half[2] * absR[2][i];
        if (std::fabs(t[i]) > a.half[i] + rb)
            return false;
    }
    for (int j = 0; j < 3; ++j) {
        float const ra = a.half[0] * absR[j][0] + a.half[1] * absR[j][1] + a.half[2] * absR[j][2];
        if (std::fabs(Dot(t, b.GetAxis(j))) > b.half[j] + ra)
            return false;
    }
    // Axis i of a crossed with axis j of b. For i = j = 0 that is (0, -r[0][2], r[0][1]), so t
    // projects to t[2] * r[0][1] - t[1] * r[0][2].
    for (int i = 0; i < 3; ++i) {
        int const i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            int const j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            float const ra = a.half[i1] * absR[j][i2] + a.half[i2] * absR[j][i1];
            float const rb = b.half[j1] * absR[j2][i] + b.half[j2] * absR[j1][i];
            if (std::fabs(t[i2] * r[j][i1] - t[i1] * r[j][i2]) > ra + rb)
                return false;
        }
    }
    return true;
}

namespace {

// Half the length of the box's projection, scaled by the length of `axis`, which therefore need
// not be a unit vector.
float BoxRadiusAlong(OBBox const& box, Vec3 const& axis)
{
    return box.half.x * std::fabs(Dot(box.X, axis)) + box.half.y * std::fabs(Dot(box.Y, axis)) +
           box.half.z * std::fabs(Dot(box.Z, axis));
}

// True when `axis` separates the triangle's projection from the box's, the
// box's projection being [c - r, c + r]. A zero axis never separates.
bool Separates(Vec3 const& axis, float c, float r, Vec3 const& p, Vec3 const& q, Vec3 const& s)
{
    float const a = Dot(axis, p), b = Dot(axis, q), e = Dot(axis, s);
    float const lo = std::min({a, b, e});
    float const hi = std::max({a, b, e});
    return lo > c + r || c - r > hi;
}

} // namespace

bool DoesTriangleIntersectOBBox(OBBox const& box, Vec3 const& p, Vec3 const& q, Vec3 const& s)
{
    Vec3 const normal = Cross(q - p, s - p);
    float const onPlane = Dot(normal, p);
    float const c = Dot(normal, box.center);
    float const r = BoxRadiusAlong(box, normal);
    if (onPlane > c + r || onPlane < c - r)
        return false;

    // half[k] is used unscaled as the radius, which needs unit axes at right angles.
    for (int k = 0; k < 3; ++k) {
        Vec3 const& axis = box.GetAxis(k);
        if (Separates(axis, Dot(axis, box.center), box.half[k], p, q, s))
            return false;
    }

    Vec3 const edges[3] = {q - p, s - p, s - q};
    for (Vec3 const& edge : edges)
        for (int k = 0; k < 3; ++k) {
            Vec3 const axis = Cross(edge, box.GetAxis(k));
            if (Separates(axis, Dot(axis, box.center), BoxRadiusAlong(box, axis), p, q, s))
                return false;
        }
    return true;
}

bool DoesSphereIntersectBox(ABBox const& box, Sphere const& sphere)
{
    Vec3 const lo = box.GetMin();
    Vec3 const hi = box.GetMax();
    float squared = 0.0f;
    // Sums the squared distance from the centre to the box. For a box from 0 to 1 and centre (2,
    // 2, 0.5) it is 1 + 1 + 0 = 2, so radius 1 misses.
    for (int i = 0; i < 3; ++i) {
        float const c = sphere.center[i];
        if (c < lo[i])
            squared += (c - lo[i]) * (c - lo[i]);
        else if (c > hi[i])
            squared += (c - hi[i]) * (c - hi[i]);
    }
    return squared <= sphere.radius * sphere.radius;
}

} // namespace GAME
