#pragma once

#include "core/Vec3.h"
#include "core/WorldVec3.h"
#include "tests/support/LevelFixture.h"

namespace GAME {
class NavManager;
class Region;
} // namespace GAME

namespace GAME::Test {

// Two regions 1024 apart along x whose levels are flat ground at
// kGroundHeight with navigation blobs the tile builder made of a walkable
// floor at y 0 (so a point put on the floor shows it):
// - west: the LevelFixture's region at offset 0, ground over x 0 to 1024 and
//   z 0 to 32, navigation tiles over x 0 to 1024 (the floor under x 928
//   and on);
// - east: "east0" at offset 1024, ground over x 0 to 64 and z 0 to 32,
//   navigation tiles over x 0 to 64, cut across by a wall around x kWallX
//   (local), so the mesh east of it is reached from nowhere.
// The floors of both reach past the boundary, so the tiles meet there.
class NavWorld
{
public:
    static constexpr float kGroundHeight = -0.5f;
    static constexpr float kWallX = 40.0f;

    NavWorld();
    NavWorld(NavWorld const&) = delete;
    NavWorld& operator=(NavWorld const&) = delete;

    // Hands both blobs to the manager and runs its core until they are in;
    // false when the bound ran out or a level did not load.
    bool Load(NavManager& nav);

    WorldVec3 West(float x, float z, float y = 0.0f) const { return WorldVec3(west, Vec3(x, y, z)); }
    WorldVec3 East(float x, float z, float y = 0.0f) const { return WorldVec3(east, Vec3(x, y, z)); }

    LevelFixture fixture;
    Region* west = nullptr;
    Region* east = nullptr;

private:
    bool m_levelsLoaded = false;
};

} // namespace GAME::Test
