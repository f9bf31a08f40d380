#pragma once

#include "core/ABBox.h"
#include "core/Coords.h"
#include "core/Vec3.h"

#include <type_traits>

namespace GAME {

struct Ray;

// Oriented box: half extents along its own unit, orthogonal axes X, Y, Z
// around the center. Plain value; any thread.
struct OBBox
{
    Vec3 half;
    Vec3 X{1.0f, 0.0f, 0.0f};
    Vec3 Y{0.0f, 1.0f, 0.0f};
    Vec3 Z{0.0f, 0.0f, 1.0f};
    Vec3 center;

    constexpr OBBox() = default;
    // The box given in the frame, placed in the frame's parent.
    OBBox(ABBox const& box, Coords const& frame)
        : half(box.half), X(frame.X), Y(frame.Y), Z(frame.Z), center(frame.TransformPoint(box.center))
    {}
    // The same box with the identity axes.
    constexpr OBBox(ABBox const& box) : half(box.half), center(box.center) {}

    // Axis by index: X for 0, Y for 1, Z for any other value.
    Vec3 const& GetAxis(int i) const { return i == 0 ? X : (i == 1 ? Y : Z); }

    // center +- X*half.x +- Y*half.y +- Z*half.z, in the order of ABBox.
    void GetCorners(Vec3 out[8]) const
    {
        for (int k = 0; k < 8; ++k)
            out[k] = center + X * (kBoxCornerSigns[k][0] * half.x) + Y * (kBoxCornerSigns[k][1] * half.y) +
                     Z * (kBoxCornerSigns[k][2] * half.z);
    }

    // Slab test: distance along the ray in units of the direction's length;
    // 0 when the origin is strictly inside, +infinity on a miss. An origin on
    // a face gives the exit distance.
    float GetRayIntersection(Ray const& ray) const;
};

static_assert(sizeof(OBBox) == 60 && std::is_standard_layout_v<OBBox> && std::is_trivially_copyable_v<OBBox>);

} // namespace GAME
