#pragma once

#include "core/Intersection.h"
#include "core/WorldVec3.h"

#include <cstdint>
#include <limits>

namespace GAME {

class Entity;

// The result of a ray test against the world: the distance along the ray
// (+infinity when nothing was hit), the hit point in the region that was hit,
// the entity hit (or null) and the surface kind. Plain value; main thread.
struct WorldIntersection
{
    float distance = std::numeric_limits<float>::infinity();
    WorldVec3 point;
    Entity* entity = nullptr;
    uint32_t surface = Intersection::kNoSurface;
};

} // namespace GAME
