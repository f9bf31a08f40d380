#pragma once

#include "core/Coords.h"
#include "core/Vec3.h"

#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

namespace GAME {

inline btVector3 ToVector(Vec3 const& v)
{
    return {v.x, v.y, v.z};
}

inline Vec3 ToVec3(btVector3 const& v)
{
    return {v.x(), v.y(), v.z()};
}

// Coords rows are the body's axes; a library transform holds them as the
// columns of its basis.
btTransform ToTransform(Coords const& coords);
Coords ToCoords(btTransform const& transform);

} // namespace GAME
