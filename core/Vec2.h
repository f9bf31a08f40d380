/*
 * Component-wise arithmetic on pairs of floats, with the compound operators built on the plain
 * ones so that each rule is written once.
 */
#pragma once

#include <cmath>
#include <type_traits>

namespace GAME {

// 2D point, texture coordinate or screen position. Plain value; any thread.
struct Vec2
{
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}

    constexpr Vec2 operator+(Vec2 const& o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 const& o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator-() const { return {-x, -y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    // No test for zero: dividing by 0 gives infinities, or NaN for a zero component.
    constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
    constexpr Vec2& operator+=(Vec2 const& o) { return *this = *this + o; }
    constexpr Vec2& operator-=(Vec2 const& o) { return *this = *this - o; }
    constexpr Vec2& operator*=(float s) { return *this = *this * s; }
    // Exact comparison without tolerance; a NaN component makes a vector unequal even to itself.
    constexpr bool operator==(Vec2 const& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(Vec2 const& o) const { return !(*this == o); }
};

constexpr Vec2 operator*(float s, Vec2 const& v)
{
    return v * s;
}
constexpr float Dot(Vec2 const& a, Vec2 const& b)
{
    return a.x * b.x + a.y * b.y;
}
inline float Length(Vec2 const& v)
{
    return std::sqrt(Dot(v, v));
}
// t is not clamped: from (0, 0) to (4, 8), 0.25 gives (1, 2) and 1.5 runs on to (6, 12).
constexpr Vec2 Lerp(Vec2 const& a, Vec2 const& b, float t)
{
    return a + (b - a) * t;
}

static_assert(sizeof(Vec2) == 8 && std::is_standard_layout_v<Vec2> && std::is_trivially_copyable_v<Vec2>);

} // namespace GAME
