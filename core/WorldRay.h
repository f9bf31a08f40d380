#pragma once

#include "core/Vec3.h"
#include "core/WorldVec3.h"

namespace GAME {

// A ray from a region-relative origin; distances along it are in units of
// the direction's length. Plain value; main thread.
struct WorldRay
{
    WorldVec3 origin;
    Vec3 direction;
};

} // namespace GAME
