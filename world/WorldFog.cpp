/*
 * Reveals fog around a position in the regions within reach, tells whether a position is fogged,
 * and saves the fog of regions whose level is not loaded.
 */
#include "world/World.h"

#include "core/WorldVec3.h"
#include "world/FogOfWar.h"
#include "world/Region.h"

#include <cmath>

namespace GAME {

void World::AddFOWVisibility(WorldVec3 const& position, int radius)
{
    Region* start = position.GetRegion();
    if (start == nullptr)
        return;
    Vec3 const world = position.GetWorldPosition();
    // Both axes must stay under 1 unit to skip the work: moving 0.6 on x and z is ignored, 1.0 on
    // x alone is not.
    if (std::fabs(world.x - m_lastFOWPosition.x) < 1.0f && std::fabs(world.z - m_lastFOWPosition.z) < 1.0f)
        return;
    m_lastFOWPosition = world;
    mem::vector<Region*> regions;
    float const range = FogOfWar::kVisibleRange;
    GetRegionsInBox(regions, start, ABBox(position.GetRegionPosition(), Vec3(range, range, range)));
    for (Region* region : regions) {
        Vec3 const local = region->GetRelativePosition(position);
        FogOfWar* visibility = region->GetFogOfWar(true);
        region->LoadFOW();
        // Taken after the load and released at the end of each pass.
        CriticalSectionLock hold(region->GetFogLock());
        AddFogVisibility(region->GetFogOfWar(false), visibility, local, radius);
    }
}

bool World::IsInFog(WorldVec3 const& position) const
{
    Region* region = position.GetRegion();
    // A position without a region counts as fogged.
    return region == nullptr || region->IsInFog(position);
}

void World::UnloadFOWForMapClose()
{
    for (auto const& region : m_regions)
        if (!region->IsLevelLoaded() && region->HasFogOfWar())
            region->SaveFOW();
}

} // namespace GAME
