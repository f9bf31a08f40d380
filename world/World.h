#pragma once

#include "core/Containers.h"
#include "world/RegionId.h"

#include <map>
#include <memory>
#include <string>

namespace GAME {

class Region;
class WorldVec3;
struct ABBox;
struct IntVec3;
struct Vec3;

// The loaded world: the ordered set of regions, each at its integer offset,
// and the lookups that region-relative positions rely on (by identifier, by
// point). One exists, owned by the engine from the end of its start-up to its
// shut-down (Engine::GetWorld). Main thread only.
class World
{
public:
    World();
    virtual ~World();
    World(World const&) = delete;
    World& operator=(World const&) = delete;

    // Deletes every region; the world is empty again.
    void Unload();

    // The name of the map or world file the world was loaded from.
    std::string const& GetFileName() const { return m_fileName; }
    void SetFileName(std::string const& fileName) { m_fileName = fileName; }

    // A new region with the given bounds (in its own space) and identifier
    // (an all-zero one gets a fresh identifier); returns its index.
    int AddRegion(std::string const& name, IntVec3 const& offset, ABBox const& bounds, RegionId const& id);
    int GetNumRegions() const { return static_cast<int>(m_regions.size()); }
    // Null when the index is out of range.
    Region* GetRegion(int index) const;
    // -1 when the region is not this world's.
    int GetRegionIndex(Region const* region) const;
    // -1 when no region has the identifier.
    int GetRegionIndex(RegionId const& id) const;
    Region* GetRegionById(RegionId const& id) const;
    // Enters `id` for the region at `index`, replacing whatever the index or
    // the identifier stood for before. Regions register themselves.
    void RegisterRegionId(RegionId const& id, int index);

    // The first region whose bounding box (inclusive) holds the point, given
    // relative to `start` and re-based into each region in turn; null when
    // none does.
    Region* GetRegionContainingPoint(Region const* start, Vec3 const& point) const;
    // Puts the position on the floor of its region's level; false when the
    // region has no loaded level or no floor is found (the position is then
    // unchanged).
    bool PutOnFloor(WorldVec3& position) const;

private:
    std::string m_fileName;
    mem::vector<std::unique_ptr<Region>> m_regions;
    std::map<RegionId, int> m_regionIds;
};

// The engine's world; null without an engine or before its start-up made one.
World* GetEngineWorld();
// The engine world's region with this identifier; null when there is none
// (the invalid identifier included).
Region* FindEngineRegion(RegionId const& id);

} // namespace GAME
