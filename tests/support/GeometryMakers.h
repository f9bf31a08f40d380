#pragma once

#include "core/Coords.h"
#include "core/Frustum.h"
#include "core/Plane.h"
#include "core/Vec3.h"

namespace GAME::Test {

// A frame at (x, y, z), not turned.
inline Coords At(float x, float y, float z)
{
    return Coords::Translation(Vec3(x, y, z));
}

// Everything above y = -1000.
inline Frustum Everything()
{
    Frustum frustum;
    frustum.AddPlane(Plane(Vec3(0, 1, 0), 1000.0f));
    return frustum;
}

} // namespace GAME::Test
