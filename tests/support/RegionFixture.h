#pragma once

#include "core/Coords.h"
#include "tests/support/RecordingEngine.h"

#include <string>

namespace GAME {
class Portal;
class Region;
class World;
} // namespace GAME

namespace GAME::Test {

// An engine whose world exists, as after start-up, without the start-up.
struct EngineWithWorld
{
    RecordingEngine engine;
    World& world = *engine.MakeWorld();
};

// Two regions of AddRegionRow side by side: "region0" (west) at offset 0 and
// "region1" (east) at 1024.
struct TwoRegionWorld : EngineWithWorld
{
    TwoRegionWorld();
    Region* west;
    Region* east;
};

// Regions of AddRegionRow are cubes of this half extent around their local
// origins, placed kRegionSpacing apart along +x, so neighbours share a face.
constexpr float kRegionHalfSize = 512.0f;
constexpr int kRegionSpacing = 1024;

// Appends `count` regions to the world named "<prefix>0", "<prefix>1", ...
// at offsets (kRegionSpacing * i + firstX, 0, 0), with the identifiers
// {idBase + i, 0, 0, 0}; returns the first one's index.
int AddRegionRow(World& world, int count, std::string const& prefix = "region", int firstX = 0,
                 unsigned idBase = 0x100);

// A portal of `region` placed at `frame`: a 2 x 2 opening in the frame's x-y
// plane around its origin, its front facing the frame's +z.
Portal* AddPortal(Region& region, Coords const& frame);
// Links the two portals both ways (each names the other's region and id).
void PairPortals(Portal& a, Portal& b);
// A pair whose frames are worked out in the tests: in `front` a portal
// facing +z at (100, 0, 0); in `back` its partner, turned a quarter about y
// at (50, 0, 50). Half a unit behind the first comes out at (50.5, 0, 50).
struct PortalPair
{
    Portal* front;
    Portal* back;
};
PortalPair AddSamplePortalPair(Region& front, Region& back);

} // namespace GAME::Test
