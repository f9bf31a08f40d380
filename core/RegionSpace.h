#pragma once

#include "core/IntVec3.h"
#include "core/Vec3.h"

namespace GAME {

class Region;
class WorldVec3;
struct Coords;
struct Ray;
struct RegionId;

// What region-relative math (WorldVec3, WorldCoords, WorldFrustum) asks of a
// region and its world, which sit above the core. Region itself stays opaque
// here: the world installs its table when it makes a region, so the table is
// there whenever a region is, with or without an engine. Every entry is set;
// each is called with a region, never null. Install from the main thread;
// reading is safe from any thread.
struct RegionSpace
{
    IntVec3 (*getOffsetFromWorld)(Region const& region);
    RegionId (*getRegionId)(Region const& region);
    // Whether the region's bounds (inclusive) hold `point`, in its own space.
    bool (*containsPoint)(Region const& region, Vec3 const& point);
    // The nearest open portal `segment` crosses (region space, whole
    // segment): true, with the transform from its front to the connected
    // side and the region beyond, when it leads somewhere.
    bool (*crossPortal)(Region const& region, Ray const& segment, Coords& frontToBack, Region*& beyond);
    // The region of `start`'s world that holds `point` (given in `start`'s
    // space); null without a world.
    Region* (*findRegionContainingPoint)(Region const& start, Vec3 const& point);
    // The position put on the floor of its region's world; false, unchanged,
    // without a world or a floor.
    bool (*putOnFloor)(WorldVec3& position);
    // The engine world's region with this identifier; null when unknown.
    Region* (*findRegionById)(RegionId const& id);
};

// Keeps `space` (null for none), which must outlive its use, and returns the
// table installed before, so that a test can put it back.
RegionSpace const* InstallRegionSpace(RegionSpace const* space);
// The installed table; before any, one for a process without regions: no
// region is found.
RegionSpace const& GetRegionSpace();

// The region's integer offset in the world; (0, 0, 0) for null.
IntVec3 GetRegionOffset(Region const* region);
// The offset of `from` minus the offset of `to`, formed in 64-bit integers
// and converted to float once, so that neighbours far from the origin re-base
// exactly. A null region counts as offset (0, 0, 0).
Vec3 GetOffsetDifference(Region const* from, Region const* to);
// The region's identifier; the invalid identifier for null.
RegionId GetRegionIdOf(Region const* region);

} // namespace GAME
