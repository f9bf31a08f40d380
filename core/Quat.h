#pragma once

#include "core/Vec3.h"

#include <cmath>
#include <type_traits>

namespace GAME {

struct Coords;

// Rotation as a unit quaternion, w the scalar part; identity unless given.
// Plain value; any thread.
struct Quat
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quat() = default;
    constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    constexpr bool operator==(Quat const& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    constexpr bool operator!=(Quat const& o) const { return !(*this == o); }

    // The unit quaternion of a rotation given by a frame's axis rows (the
    // inverse of Coords::FromQuaternion up to the sign of q).
    static Quat FromRotation(Vec3 const& xAxis, Vec3 const& yAxis, Vec3 const& zAxis);
    static Quat FromRotation(Coords const& frame);
};

inline Quat Quat::FromRotation(Vec3 const& xAxis, Vec3 const& yAxis, Vec3 const& zAxis)
{
    float const r00 = xAxis.x, r01 = xAxis.y, r02 = xAxis.z;
    float const r10 = yAxis.x, r11 = yAxis.y, r12 = yAxis.z;
    float const r20 = zAxis.x, r21 = zAxis.y, r22 = zAxis.z;
    float const trace1 = r00 + r11 + r22 + 1.0f;
    if (trace1 > 1e-4f) {
        float const s = 2.0f * std::sqrt(trace1);
        return {(r12 - r21) / s, (r20 - r02) / s, (r01 - r10) / s, s * 0.25f};
    }
    // Near a half turn: build from the largest diagonal element. Ties go to the
    // earlier axis, whose square-root argument is then positive; a strict
    // comparison would pick an axis whose argument can be 0 (a half turn about
    // (1, 1, 0) has diagonal (0, 0, -1)) and divide by zero.
    if (r00 >= r11 && r00 >= r22) {
        float const s = 2.0f * std::sqrt(1.0f + r00 - r11 - r22);
        return {s * 0.25f, (r10 + r01) / s, (r20 + r02) / s, (r12 - r21) / s};
    }
    if (r11 >= r22) {
        float const s = 2.0f * std::sqrt(1.0f + r11 - r00 - r22);
        return {(r10 + r01) / s, s * 0.25f, (r21 + r12) / s, (r20 - r02) / s};
    }
    float const s = 2.0f * std::sqrt(1.0f + r22 - r00 - r11);
    return {(r20 + r02) / s, (r21 + r12) / s, s * 0.25f, (r01 - r10) / s};
}

static_assert(sizeof(Quat) == 16 && std::is_standard_layout_v<Quat> && std::is_trivially_copyable_v<Quat>);

} // namespace GAME
