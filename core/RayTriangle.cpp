/*
 * Measures how far along a ray a plane or triangle lies. The triangle test first hits the
 * triangle's plane, then checks the hit point in two dimensions using barycentric weights.
 * Infinity marks a miss, so a caller seeking the nearest hit can simply take the smallest
 * distance.
 */
#include "core/RayTriangle.h"

#include "core/Plane.h"
#include "core/Ray.h"
#include "core/Vec3.h"

#include <cmath>
#include <limits>

namespace GAME {

namespace {

constexpr float kMiss = std::numeric_limits<float>::infinity();

// The 2D cross product over the two coordinates that remain when `dropped` is
// left out, taken in the order x, y, z.
float Cross2(Vec3 const& u, Vec3 const& w, int dropped)
{
    int const first = dropped == 0 ? 1 : 0;
    int const second = dropped == 2 ? 1 : 2;
    return u[first] * w[second] - u[second] * w[first];
}

} // namespace

float IntersectRayTriangle(Ray const& ray, Vec3 const& a, Vec3 const& b, Vec3 const& c, Vec3& hitPoint)
{
    Vec3 const cross = Cross(c - a, b - a);
    float const length = Length(cross);
    // Without this a degenerate triangle's normal is not a number, and so
    // would be the distance returned.
    if (!(length > 0.0f) || !std::isfinite(length))
        return kMiss;
    // Unit length makes the plane's on-plane tolerance a real distance.
    Vec3 const n = cross / length;
    float const t = IntersectRayPlane(ray.origin, ray.direction, Plane(n, -Dot(n, a)), hitPoint);
    if (t == kMiss)
        return kMiss;
    return IsPointInTriangle(a, b, c, n, hitPoint) ? t : kMiss;
}

float IntersectRayPlane(Vec3 const& origin, Vec3 const& direction, Plane const& plane, Vec3& hitPoint)
{
    float const s = plane.GetDistance(origin);
    float const den = Dot(plane.normal, direction);
    // Comes before the parallel test, so a ray lying in the plane hits at its origin.
    if (std::fabs(s) <= (std::fabs(s) + 1.0f) * 1e-7f) {
        hitPoint = origin;
        return 0.0f;
    }
    if (den == 0.0f)
        return kMiss;
    float const t = -s / den;
    // Written negated so that a t that is not a number also misses.
    if (!(t >= 0.0f))
        return kMiss;
    hitPoint = origin + direction * t;
    return t;
}

bool IsPointInTriangle(Vec3 const& a, Vec3 const& b, Vec3 const& c, Vec3 const& normal, Vec3 const& point)
{
    float const nx = std::fabs(normal.x), ny = std::fabs(normal.y), nz = std::fabs(normal.z);
    // Dropping the normal's largest component keeps the projected area, and so the divisor d, as
    // large as possible: (0, 0.6, 0.8) drops z.
    int const dropped = (nx >= ny && nx >= nz) ? 0 : (ny >= nz ? 1 : 2);
    float const d = Cross2(c - a, b - a, dropped);
    // Dividing by the signed d cancels the winding. For (0,0), (4,0), (0,4) and point (1,1), d is
    // -16, wa 0.5 and wb 0.25: inside.
    float const wa = Cross2(c - point, b - point, dropped) / d;
    float const wb = Cross2(c - a, point - a, dropped) / d;
    return wa >= 0.0f && wb >= 0.0f && wa + wb <= 1.0f;
}

float RayPlaneDistance(Plane const& plane, Ray const& ray)
{
    float const den = Dot(plane.normal, ray.direction);
    if (den == 0.0f)
        return kMiss;
    float const t = -plane.GetDistance(ray.origin) / den;
    return t >= 0.0f ? t : kMiss;
}

} // namespace GAME
