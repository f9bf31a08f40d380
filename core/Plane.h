#pragma once

#include "core/Ray.h"
#include "core/Vec3.h"

#include <type_traits>

namespace GAME {

// The points p with normal.p + d = 0; normal.p + d > 0 is the positive
// (inner) side. The normal need not be unit length unless a user treats d as
// a distance. Plain value; any thread.
struct Plane
{
    Vec3 normal;
    float d = 0.0f;

    constexpr Plane() = default;
    constexpr Plane(Vec3 const& normal_, float d_) : normal(normal_), d(d_) {}
    // The plane through `point` whose positive side is towards `normal`.
    static constexpr Plane FromPointAndNormal(Vec3 const& point, Vec3 const& normal)
    {
        return {normal, -Dot(normal, point)};
    }

    constexpr float GetDistance(Vec3 const& p) const { return Dot(normal, p) + d; }

    // The line where this plane meets `other`: a point on both and the
    // direction normal x other.normal (not normalised). False, with `line`
    // untouched, for exactly parallel planes.
    bool IntersectPlane(Plane const& other, Ray& line) const;
};

inline bool Plane::IntersectPlane(Plane const& other, Ray& line) const
{
    Vec3 const& m = normal;
    Vec3 const& n = other.normal;
    float const g = Dot(m, m);
    float const h = Dot(n, n);
    float const l = Dot(m, n);
    float const det = g * h - l * l;
    if (det == 0.0f)
        return false;
    float const a = (h * -d - l * -other.d) / det;
    float const b = (g * -other.d - l * -d) / det;
    line.origin = m * a + n * b;
    line.direction = Cross(m, n);
    return true;
}

static_assert(sizeof(Plane) == 16 && std::is_standard_layout_v<Plane> && std::is_trivially_copyable_v<Plane>);

} // namespace GAME
