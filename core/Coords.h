#pragma once

#include "core/Quat.h"
#include "core/Vec3.h"

#include <cmath>
#include <type_traits>

namespace GAME {

// A rigid frame: rotation rows X, Y, Z (the frame's axes in the parent space)
// and the origin. Row-vector convention: a point p of the frame is
// p.x*X + p.y*Y + p.z*Z + origin in the parent. Look-at frames have Z forward,
// Y up and X = up x forward. Identity unless given. Plain value; any thread.
struct Coords
{
    Vec3 X{1.0f, 0.0f, 0.0f};
    Vec3 Y{0.0f, 1.0f, 0.0f};
    Vec3 Z{0.0f, 0.0f, 1.0f};
    Vec3 origin;

    constexpr Coords() = default;
    // Identity rotation at the position.
    constexpr explicit Coords(Vec3 const& origin_) : origin(origin_) {}
    constexpr Coords(Vec3 const& x, Vec3 const& y, Vec3 const& z, Vec3 const& origin_)
        : X(x), Y(y), Z(z), origin(origin_)
    {}

    // The shared identity frame, created once on first use from any thread.
    static Coords const& Identity();
    static Coords Translation(Vec3 const& origin);
    // Rotation about a unit axis by an angle in radians; with row vectors
    // (1, 0, 0) turned about +Z by a becomes (cos a, sin a, 0).
    static Coords Rotation(Vec3 const& axis, float angle);
    // Frames at eye with Z towards the target (along the direction), Y up.
    // Up parallel to the forward direction gives non-finite rows.
    static Coords LookAt(Vec3 const& eye, Vec3 const& target, Vec3 const& up);
    static Coords LookIn(Vec3 const& eye, Vec3 const& direction, Vec3 const& up);
    static Coords FromQuaternion(Quat const& q, Vec3 const& origin);

    // `b` is a frame local to this one; the result is `b` in this frame's
    // parent: mapping through it equals mapping through b, then through this.
    Coords operator*(Coords const& b) const;
    Coords GetInverse() const;
    // Gram-Schmidt on the rows in the order X, Y, Z; the origin stays.
    void Orthonormalize();

    Vec3 TransformVector(Vec3 const& v) const { return X * v.x + Y * v.y + Z * v.z; }
    Vec3 TransformPoint(Vec3 const& p) const { return TransformVector(p) + origin; }
    // Parent point into this frame, for orthonormal rows.
    Vec3 InverseTransformPoint(Vec3 const& p) const
    {
        Vec3 const q = p - origin;
        return {Dot(q, X), Dot(q, Y), Dot(q, Z)};
    }

    bool operator==(Coords const& o) const { return X == o.X && Y == o.Y && Z == o.Z && origin == o.origin; }
    bool operator!=(Coords const& o) const { return !(*this == o); }
};

inline Coords Coords::Translation(Vec3 const& origin)
{
    Coords result = Identity();
    result.origin = origin;
    return result;
}

inline Coords Coords::Rotation(Vec3 const& a, float angle)
{
    float const c = std::cos(angle);
    float const s = std::sin(angle);
    float const t = 1.0f - c;
    return {Vec3(c + a.x * a.x * t, a.x * a.y * t + a.z * s, a.x * a.z * t - a.y * s),
            Vec3(a.x * a.y * t - a.z * s, c + a.y * a.y * t, a.y * a.z * t + a.x * s),
            Vec3(a.x * a.z * t + a.y * s, a.y * a.z * t - a.x * s, c + a.z * a.z * t), Vec3()};
}

inline Coords Coords::LookAt(Vec3 const& eye, Vec3 const& target, Vec3 const& up)
{
    Vec3 const z = target - eye;
    Vec3 const x = Cross(up, z);
    Vec3 const y = Cross(z, x);
    return {Normalize(x), Normalize(y), Normalize(z), eye};
}

inline Coords Coords::LookIn(Vec3 const& eye, Vec3 const& direction, Vec3 const& up)
{
    Vec3 const z = Normalize(direction);
    Vec3 const x = Normalize(Cross(up, z));
    Vec3 const y = Normalize(Cross(z, x));
    return {x, y, z, eye};
}

inline Coords Coords::FromQuaternion(Quat const& q, Vec3 const& origin)
{
    float const x = q.x, y = q.y, z = q.z, w = q.w;
    return {Vec3(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y)),
            Vec3(2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x)),
            Vec3(2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y)), origin};
}

inline Coords Coords::operator*(Coords const& b) const
{
    return {TransformVector(b.X), TransformVector(b.Y), TransformVector(b.Z), TransformPoint(b.origin)};
}

inline Coords Coords::GetInverse() const
{
    return {Vec3(X.x, Y.x, Z.x), Vec3(X.y, Y.y, Z.y), Vec3(X.z, Y.z, Z.z),
            -Vec3(Dot(origin, X), Dot(origin, Y), Dot(origin, Z))};
}

inline void Coords::Orthonormalize()
{
    X = Normalize(X);
    Y = Normalize(Y - X * Dot(Y, X));
    Z = Normalize(Z - X * Dot(Z, X) - Y * Dot(Z, Y));
}

static_assert(sizeof(Coords) == 48 && std::is_standard_layout_v<Coords> && std::is_trivially_copyable_v<Coords>);

} // namespace GAME
