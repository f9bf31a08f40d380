#pragma once

#include <cstdint>

namespace GAME {

// The kind of surface of a hit or contact, used to filter ray tests. The
// values are those the terrain and water types name; collision meshes carry
// any number, so values outside this list are valid too.
enum PhysicsSurface : uint32_t
{
    PHYSICS_SURFACE_UNWALKABLE = 0,
    PHYSICS_SURFACE_GRASS = 1,
    PHYSICS_SURFACE_DIRT = 2,
    PHYSICS_SURFACE_SAND = 3,
    PHYSICS_SURFACE_SNOW = 4,
    PHYSICS_SURFACE_STONE = 5,
    PHYSICS_SURFACE_WOOD = 6,
    PHYSICS_SURFACE_WATER = 7,
    PHYSICS_SURFACE_LAVA = 9,
    // No surface: what every default answers, and as a ray filter it lets
    // every surface count.
    PHYSICS_SURFACE_NONE = 100,
};

} // namespace GAME
