// A region's own queries: the regions and entities a frustum or sphere
// reaches from it, the walk through its open portals, and its share of the
// geometry bus.

#include "world/Region.h"

#include "core/Frustum.h"
#include "core/Sphere.h"
#include "environment/TerrainBase.h"
#include "world/GridBase.h"
#include "world/Level.h"
#include "world/Portal.h"
#include "world/Space.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace GAME {

namespace {

IntVec3 OffsetBetween(Region const* from, Region const* to)
{
    IntVec3 const a = from != nullptr ? from->GetOffsetFromWorld() : IntVec3();
    IntVec3 const b = to != nullptr ? to->GetOffsetFromWorld() : IntVec3();
    return IntVec3(static_cast<int32_t>(int64_t(a.x) - b.x), static_cast<int32_t>(int64_t(a.y) - b.y),
                   static_cast<int32_t>(int64_t(a.z) - b.z));
}

// Under the region lock, with a level: `add` gets the ground (terrain, then
// grid), the box in this region's frame and the offset back into `reference`'s.
template <class Add> void ForGroundInBox(Region& region, Region const* reference, ABBox const& box, Add const& add)
{
    CriticalSectionLock hold(region.GetLock());
    Level* const level = region.GetLevelPtr();
    if (level == nullptr)
        return;
    ABBox const local(box.center + GetOffsetDifference(reference, &region), box.half);
    IntVec3 const back = OffsetBetween(&region, reference);
    if (TerrainBase* terrain = level->GetTerrain())
        add(*terrain, local, back);
    if (GridBase* grid = level->GetGrid())
        add(*grid, local, back);
}

} // namespace

void Region::GetRegionsInFrustum(mem::vector<Region*>& out, Frustum const& frustum)
{
    if (m_world != nullptr) {
        m_world->GetRegionsInFrustum(out, this, frustum, false);
        return;
    }
    if (IsBoxInFrustum(m_bounds, frustum))
        out.push_back(this);
}

void Region::GetEntitiesInSphere(mem::vector<Entity*>& out, Sphere const& sphere, bool useAltBox, EntityListType type)
{
    if (m_world != nullptr) {
        m_world->GetEntitiesInSphere(out, this, sphere, useAltBox, type);
        return;
    }
    if (!IsUsableAndPostLoaded())
        return;
    if (SpaceDetail::SquaredDistanceToBox(sphere.center, m_bounds.center, m_bounds.half) >
        sphere.radius * sphere.radius)
        return;
    if (Level* level = GetLevel(false))
        level->GetEntitiesInSphere(out, sphere, useAltBox, type);
}

void Region::GetEntitiesInFrustum(mem::vector<Entity*>& out, Frustum const& frustum, bool useAltBox,
                                  EntityListType type, bool followPortals)
{
    GetEntitiesInFrustum(out, frustum, useAltBox, nullptr, type, false, followPortals);
}

void Region::GetEntitiesInFrustum(mem::vector<Entity*>& out, Frustum const& frustum, bool useAltBox,
                                  Region const* cameFrom, EntityListType type, bool exact, bool followPortals)
{
    size_t const first = out.size();
    mem::vector<Portal const*> crossed;
    WalkEntitiesInFrustum(out, frustum, useAltBox, cameFrom, type, exact, followPortals, crossed);
    if (crossed.empty())
        return;
    // A region seen through two openings, or again round a cycle, adds its
    // entities again: each is kept once, where it came first.
    RemoveRepeatedEntries(out, first);
}

void Region::WalkEntitiesInFrustum(mem::vector<Entity*>& out, Frustum const& frustum, bool useAltBox,
                                   Region const* cameFrom, EntityListType type, bool exact, bool followPortals,
                                   mem::vector<Portal const*>& crossed)
{
    if (!IsLoadingMarked()) {
        if (Level* level = GetLevel(false))
            level->GetEntitiesInFrustum(out, &frustum, 1, useAltBox, type, exact);
    }
    if (!followPortals)
        return;
    for (auto const& held : m_portals) {
        Portal* portal = held.get();
        if (!portal->GetIsOpen() || std::find(crossed.begin(), crossed.end(), portal) != crossed.end())
            continue;
        Region* connected = portal->GetConnectedRegion();
        if (connected == nullptr)
            continue;
        // List type 1 looks only into levels that are there already.
        if (static_cast<int>(type) == 1 && !connected->IsLevelLoaded())
            continue;
        if (!portal->TestIntersection(frustum))
            continue;
        Coords frontToBack;
        Region* behind = nullptr;
        if (!portal->GetFrontToBackCoords(frontToBack, behind) || behind == cameFrom)
            continue;
        // Each opening once a walk: level data may hold cycles of open
        // portals, which would otherwise recurse without end.
        crossed.push_back(portal);
        Frustum through = frustum;
        through.Transform(frontToBack);
        behind->WalkEntitiesInFrustum(out, through, useAltBox, this, type, exact, followPortals, crossed);
    }
}

void Region::GeometryBusStop(ABBox const& box, mem::vector<GeometryBus::SimpleFace>& faces, Region const* reference)
{
    ForGroundInBox(*this, reference, box, [&](auto& ground, ABBox const& local, IntVec3 const& back) {
        ground.GeometryBusStop(local, faces, back);
    });
}

void Region::GeometryBusStop(Region const* reference, ABBox const& box,
                             mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                             mem::vector<GeometryBusAdvanced::Face>& faces, float minNormalY)
{
    ForGroundInBox(*this, reference, box, [&](auto& ground, ABBox const& local, IntVec3 const& back) {
        ground.GeometryBusStop(local, vertices, faces, back, minNormalY);
    });
}

} // namespace GAME
