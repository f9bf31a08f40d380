#pragma once

#include <cmath>
#include <type_traits>

namespace GAME {

// Position or direction; +Y is up and XZ the ground plane. Plain value; any
// thread.
struct Vec3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    // Component by index: x for 0, y for 1 and z for any other value.
    constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

    constexpr Vec3 operator+(Vec3 const& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(Vec3 const& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    constexpr Vec3& operator+=(Vec3 const& o) { return *this = *this + o; }
    constexpr Vec3& operator-=(Vec3 const& o) { return *this = *this - o; }
    constexpr Vec3& operator*=(float s) { return *this = *this * s; }
    constexpr Vec3& operator/=(float s) { return *this = *this / s; }
    constexpr bool operator==(Vec3 const& o) const { return x == o.x && y == o.y && z == o.z; }
    constexpr bool operator!=(Vec3 const& o) const { return !(*this == o); }

    bool IsFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

    // A unit vector perpendicular to this one, which is taken as passed (meant
    // to be unit length): crossed with +X when nearly vertical, else with +Y.
    Vec3 GetPerpendicular() const;
};

constexpr Vec3 operator*(float s, Vec3 const& v)
{
    return v * s;
}
constexpr float Dot(Vec3 const& a, Vec3 const& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
constexpr Vec3 Cross(Vec3 const& a, Vec3 const& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Component by component: a scale applied to a point or an extent.
constexpr Vec3 MultiplyComponents(Vec3 const& a, Vec3 const& b)
{
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}
constexpr float LengthSquared(Vec3 const& v)
{
    return Dot(v, v);
}
inline float Length(Vec3 const& v)
{
    return std::sqrt(Dot(v, v));
}
inline float Distance(Vec3 const& a, Vec3 const& b)
{
    return Length(b - a);
}
// Multiplies by the reciprocal of the length: a zero vector gives non-finite
// components.
inline Vec3 Normalize(Vec3 const& v)
{
    return v * (1.0f / Length(v));
}
constexpr Vec3 Lerp(Vec3 const& a, Vec3 const& b, float t)
{
    return a + (b - a) * t;
}

inline Vec3 Vec3::GetPerpendicular() const
{
    if (std::fabs(y) > 0.9999f)
        return Normalize(Vec3(0.0f, z, -y));
    return Normalize(Vec3(-z, 0.0f, x));
}

// Reads " ( %f , %f , %f ) " (blanks optional) in the "C" locale; components
// that cannot be read are 0. `text` may be null.
Vec3 ParseVec3(char const* text);

static_assert(sizeof(Vec3) == 12 && std::is_standard_layout_v<Vec3> && std::is_trivially_copyable_v<Vec3>);

} // namespace GAME
