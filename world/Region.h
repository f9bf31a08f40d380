#pragma once

#include "core/ABBox.h"
#include "core/Containers.h"
#include "core/Coords.h"
#include "core/IntVec3.h"
#include "core/Vec3.h"
#include "world/RegionId.h"

#include <cstdint>
#include <memory>
#include <string>

namespace GAME {

class Portal;
class World;
class WorldVec3;
struct Ray;
struct UniqueId;

// One streamed area of the world: a space of its own placed at an integer
// offset in the world, with its name, bounds (in its own space), identifier
// and the portals that lead out of it. Positions, frames and frustums of
// placed things are kept relative to a region and re-based between regions
// by the exact difference of their offsets. Main thread only.
class Region
{
public:
    // An all-zero identifier is replaced by a fresh one. With a world, the
    // identifier is registered there under `index`.
    Region(World* world, int index, std::string const& name, ABBox const& bounds, IntVec3 const& offset,
           RegionId const& id, uint32_t levelDataOffset, uint32_t levelDataLength);
    virtual ~Region();
    Region(Region const&) = delete;
    Region& operator=(Region const&) = delete;

    RegionId const& GetRegionId() const { return m_id; }
    World* GetWorld() const { return m_world; }
    // The position in the world's region list.
    int GetWorldIndex() const { return m_worldIndex; }
    void SetWorldIndex(int index) { m_worldIndex = index; }
    IntVec3 const& GetOffsetFromWorld() const { return m_offset; }
    void SetOffsetFromWorld(IntVec3 const& offset) { m_offset = offset; }
    std::string const& GetName() const { return m_name; }
    void SetName(std::string const& name) { m_name = name; }
    // In the region's own space.
    ABBox const& GetBoundingBox() const { return m_bounds; }
    uint32_t GetLevelDataOffset() const { return m_levelDataOffset; }
    uint32_t GetLevelDataLength() const { return m_levelDataLength; }

    // Whether the region's level is loaded and post-processed. Levels are
    // not streamed yet, so never.
    bool IsLevelLoaded() const { return false; }
    // Frames since the region was last used; a used region's level stays.
    uint32_t GetFramesNotUpdated() const { return m_framesNotUpdated; }
    void MarkAsUsedThisFrame() { m_framesNotUpdated = 0; }

    // The position re-based into this region: its local vector plus the
    // offset difference of the two regions; (0, 0, 0) without a region.
    Vec3 GetRelativePosition(WorldVec3 const& position) const;
    // Identity rotation at (this offset - the other's); the identity for
    // null.
    Coords GetRelativeTransformation(Region const* other) const;

    // A new portal of this region, appended to its list.
    Portal* CreatePortal();
    // Removes the portal from the list and deletes it; nothing for a portal
    // of another region.
    void DestroyPortal(Portal* portal);
    int GetNumPortals() const { return static_cast<int>(m_portals.size()); }
    // Null for an index out of range.
    Portal* GetPortal(int index) const;
    // The portal with this identifier, or null.
    Portal* GetPortal(UniqueId const& id) const;
    // Among the open portals, the one hit nearest along the segment
    // (Portal::GetIntersection with `bothSides`) below `distance`, which is
    // lowered to that hit; null when none is.
    Portal* TraceSegmentAgainstPortals(Ray const& segment, float& distance, bool bothSides) const;

private:
    RegionId m_id;
    World* m_world;
    int m_worldIndex;
    IntVec3 m_offset;
    std::string m_name;
    ABBox m_bounds;
    uint32_t m_framesNotUpdated = 0;
    uint32_t m_levelDataOffset;
    uint32_t m_levelDataLength;
    mem::vector<std::unique_ptr<Portal>> m_portals;
};

// The offset of `from` minus the offset of `to`, formed in 64-bit integers
// and converted to float once, so that neighbours far from the origin re-base
// exactly. A null region counts as offset (0, 0, 0).
Vec3 GetOffsetDifference(Region const* from, Region const* to);

} // namespace GAME
