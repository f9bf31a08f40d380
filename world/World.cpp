#include "world/World.h"

#include "core/ABBox.h"
#include "core/IntVec3.h"
#include "engine/Engine.h"
#include "world/Region.h"

namespace GAME {

World::World() = default;

World::~World()
{
    Unload();
}

void World::Unload()
{
    m_regions.clear();
    // A stale identifier would otherwise find whichever region takes its
    // index next.
    m_regionIds.clear();
}

int World::AddRegion(std::string const& name, IntVec3 const& offset, ABBox const& bounds, RegionId const& id)
{
    int const index = GetNumRegions();
    m_regions.push_back(std::make_unique<Region>(this, index, name, bounds, offset, id, 0u, 0u));
    return index;
}

Region* World::GetRegion(int index) const
{
    if (index < 0 || index >= GetNumRegions())
        return nullptr;
    return m_regions[static_cast<size_t>(index)].get();
}

int World::GetRegionIndex(Region const* region) const
{
    for (size_t i = 0; i < m_regions.size(); ++i)
        if (m_regions[i].get() == region)
            return static_cast<int>(i);
    return -1;
}

int World::GetRegionIndex(RegionId const& id) const
{
    auto const found = m_regionIds.find(id);
    return found != m_regionIds.end() ? found->second : -1;
}

Region* World::GetRegionById(RegionId const& id) const
{
    return GetRegion(GetRegionIndex(id));
}

void World::RegisterRegionId(RegionId const& id, int index)
{
    std::erase_if(m_regionIds, [index](auto const& entry) { return entry.second == index; });
    m_regionIds[id] = index;
}

Region* World::GetRegionContainingPoint(Region const* start, Vec3 const& point) const
{
    for (auto const& region : m_regions) {
        if (region->GetBoundingBox().Contains(point + GetOffsetDifference(start, region.get())))
            return region.get();
    }
    return nullptr;
}

bool World::PutOnFloor(WorldVec3&) const
{
    // Only a loaded level has a floor to stand on, and no level is loaded yet.
    return false;
}

World* GetEngineWorld()
{
    return gEngine != nullptr ? gEngine->GetWorld() : nullptr;
}

Region* FindEngineRegion(RegionId const& id)
{
    World const* world = GetEngineWorld();
    return world != nullptr && !id.IsInvalid() ? world->GetRegionById(id) : nullptr;
}

} // namespace GAME
