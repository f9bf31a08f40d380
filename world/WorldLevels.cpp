// The world's side of levels: reaching a region's level, handing entities to
// the regions and moving them between levels, and the services that go
// through every loaded level (disturbances, decals, sector layers).

#include "engine/EngineAccess.h"
#include "world/Actor.h"
#include "world/World.h"

#include "core/IntVec3.h"
#include "core/Log.h"
#include "core/ObjectManager.h"
#include "effects/DecalSet.h"
#include "engine/Options.h"
#include "environment/Terrain.h"
#include "environment/Water.h"
#include "network/NetworkControllerBase.h"
#include "network/NetworkEntityList.h"
#include "world/Entity.h"
#include "world/Level.h"
#include "world/Region.h"

#include <cmath>

namespace GAME {

namespace {
// The root of the attachment chain: its region is the entity's.
Region* EntityRegion(Entity* entity)
{
    // A null entity gives a null region, so RemoveEntity, SetCoords and AddEntityToNetworkList can
    // test the region alone before they touch the entity.
    return entity != nullptr ? entity->GetRegion() : nullptr;
}

bool DetailObjectsOff()
{
    Options const* options = ExistingOptions();
    return options != nullptr && !options->GetBool(Options::detailObjects);
}

// The level of a region on the loaded list, or null while it loads.
Level* LoadedLevel(Region& region)
{
    return region.GetLevel(false);
}
} // namespace

int World::AddRegion(Level* level, IntVec3 const& offset)
{
    // ABBox takes a centre and half extents, so a region without a level gets a placeholder box
    // from -100 to 100 on each axis.
    ABBox const box =
        level != nullptr ? level->GetBoundingBox() : ABBox(Vec3(0.0f, 0.0f, 0.0f), Vec3(100.0f, 100.0f, 100.0f));
    int const index = AddRegion("Unnamed", offset, box, RegionId());
    Region* const region = GetRegion(index);
    region->SetLevel(level);
    region->SetOffsetFromWorld(offset);
    return index;
}

// The region joins the world before its level is loaded, because the load goes through the region.
// When LoadLevel fails, the region is taken out again and -1 returned, so an index is handed back
// only after LoadLevel succeeded.
int World::AddRegion(std::string const& fileName, IntVec3 const& offset)
{
    int const index = AddRegion(fileName, offset, ABBox(), RegionId());
    if (GetRegion(index)->LoadLevel(false, true))
        return index;
    Log(LOG_ERROR, "Couldn't load %s\n", fileName.c_str());
    RemoveRegion(index);
    return -1;
}

Level* World::GetRegionLevel(int index)
{
    Region* const region = GetRegion(index);
    return region != nullptr ? region->GetLevel(false) : nullptr;
}

Level* World::GuaranteedGetRegionLevel(int index)
{
    Region* const region = GetRegion(index);
    return region != nullptr ? region->GuaranteedGetLevel(false) : nullptr;
}

int World::GetLevelRegion(Level const* level) const
{
    if (level == nullptr)
        return -1;
    for (auto const& region : m_regions) {
        if (region->GetLevelPtr() == level)
            return region->GetWorldIndex();
    }
    return -1;
}

void World::UpdateRegionBoundingBox(Level const* level)
{
    for (auto const& region : m_regions) {
        if (level != nullptr && region->GetLevelPtr() == level) {
            region->UpdateBoundingBox();
            return;
        }
    }
}

void World::UnloadLevel(int index, bool saveState)
{
    if (Region* region = GetRegion(index))
        region->UnloadLevel(saveState, false);
}

void World::UnloadAllRegions()
{
    for (auto const& region : m_regions) {
        if (region->IsLevelLoading())
            continue;
        if (Level* level = region->GetLevel(true))
            level->Unload(false);
    }
}

bool World::AddEntity(Entity* entity, WorldCoords const& coords, bool noNetworkNotice)
{
    // An entity that already has a region, its own or through the chain it is attached to, is
    // refused: moving it is the work of SetCoords. This test returns before anything is changed.
    if (entity == nullptr || coords.GetRegion() == nullptr || EntityRegion(entity) != nullptr)
        return false;
    return coords.GetRegion()->AddEntity(entity, coords, noNetworkNotice, true);
}

void World::RemoveEntity(Entity* entity, bool removeFromNetwork)
{
    Region* const region = EntityRegion(entity);
    if (region == nullptr)
        return;
    if (removeFromNetwork) {
        if (NetworkEntityList* list = CurrentNetworkEntityList())
            list->RemoveEntityFromAllClients(entity);
    }
    region->RemoveEntity(entity, true);
}

// When it acts, it ends in a move inside the same level, a transfer to the target region's level,
// or the destruction of the entity, so callers must not assume that the entity survives the call.
void World::SetCoords(Entity* entity, WorldCoords const& coords)
{
    Region* const current = EntityRegion(entity);
    Region* const target = coords.GetRegion();
    if (current == nullptr || target == nullptr)
        return;
    // An entity that is not deleted on entering an unloaded level needs the target level in hand
    // before it leaves its current one; without that level it stays where it was.
    bool const deleteWhenUnloaded = entity->DeleteOnEnteringUnloadedLevel();
    if (!deleteWhenUnloaded && target->GuaranteedGetLevel(false) == nullptr)
        return;

    // Membership has to be read before the entity is taken out, since the old level holds the
    // listing; the flag carries it over to the new level. A move within one region skips this.
    bool wasListed = false;
    if (current != target && !current->IsLevelLoading()) {
        if (Level* level = current->GetLevel(false)) {
            wasListed = level->IsInNetworkList(entity);
            if (wasListed)
                level->RemoveEntityFromNetworkList(entity);
            level->RemoveEntity(entity, false);
        }
    }

    if (target->IsLevelLoaded() || !deleteWhenUnloaded) {
        Level* const level = target->GuaranteedGetLevel(false);
        if (level == nullptr)
            return;
        if (current == target) {
            level->MoveEntity(entity, coords.GetRegionCoords());
        } else {
            level->AddEntity(entity, coords.GetRegionCoords());
            if (wasListed)
                level->AddEntityToNetworkList(entity);
        }
        return;
    }

    // Reached only by an entity that is deleted on entering an unloaded level, when the target's
    // level is not loaded. The network calls below read its id, so they must run before
    // DestroyObjectEx.
    Log(LOG_WARNING, "Entity '%s' tried to move into an unloaded level.", entity->GetObjectName());
    entity->SetPhysicsSimulation(PHYSICS_SIMULATION_NONE);
    if (IsNetworkClient()) {
        if (NetworkEntityList* list = CurrentNetworkEntityList())
            list->RemoveEntity(static_cast<int>(entity->GetObjectId() >> 28), entity);
        if (NetworkControllerBase* controller = CurrentNetworkController())
            controller->EntityDropped(entity->GetObjectId());
    }
    entity->OnRemoveFromWorld();
    ObjectManager::Get()->DestroyObjectEx(entity, __FILE__, __LINE__);
}

void World::AddEntityToNetworkList(Entity* entity)
{
    Region* const region = EntityRegion(entity);
    if (region == nullptr || region->IsLevelLoading())
        return;
    if (Level* level = region->GetLevel(false))
        level->AddEntityToNetworkList(entity);
}

void World::RemoveEntityFromNetworkList(Entity* entity)
{
    Region* const region = EntityRegion(entity);
    // No region, a level still loading and no level all end as null here and share one error
    // message, where AddEntityToNetworkList returns silently.
    Level* const level = region != nullptr && !region->IsLevelLoading() ? region->GetLevel(false) : nullptr;
    if (level == nullptr) {
        Log(LOG_ERROR, "Attempt to remove entity from NetworkList on NULL level (%s, id: %d).", entity->GetObjectName(),
            static_cast<int>(entity->GetObjectId()));
        return;
    }
    level->RemoveEntityFromNetworkList(entity);
}

void World::DestroyAllEntities()
{
    for (auto const& region : m_regions) {
        if (Level* level = region->GetLevel(true))
            level->DestroyAllEntities(-1);
    }
}

void World::GetEntities(mem::vector<Entity*>& out, int listType) const
{
    // Walks the loaded list, where DestroyAllEntities goes over every region. `out` is not cleared
    // here, so earlier entries stay.
    for (Region* region : m_loadedRegions) {
        if (Level* level = region->GetLevel(true))
            level->GetEntities(out, static_cast<EntityListType>(listType));
    }
}

namespace {
// The regions of the loaded list whose box, grown by `radius`, holds the
// position; `visit` gets the level and the position in its region.
template <class Visit>
void ForLevelsAround(std::list<Region*> const& regions, WorldVec3 const& position, float radius, Visit const& visit)
{
    for (Region* region : regions) {
        Vec3 const local = region->GetRelativePosition(position);
        ABBox const& box = region->GetBoundingBox();
        // Each axis is tested alone, so the grown box keeps its corners: with half extents of 10
        // and a radius of 2, a point 11.5 from the centre on all three axes passes, though it lies
        // about 2.6 from the corner.
        if (std::fabs(box.center.x - local.x) > box.half.x + radius ||
            std::fabs(box.center.y - local.y) > box.half.y + radius ||
            std::fabs(box.center.z - local.z) > box.half.z + radius)
            continue;
        if (region->IsLevelLoading())
            continue;
        if (Level* level = LoadedLevel(*region))
            visit(*level, WorldVec3(region, local));
    }
}
} // namespace

void World::GeometryBusStop(Region* region, ABBox const& box, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                            mem::vector<GeometryBusAdvanced::Face>& faces, bool includeActors, float minNormalY)
{
    mem::vector<Region*> regions;
    GetRegionsInBox(regions, region, box);
    for (Region* found : regions)
        found->GeometryBusStop(region, box, vertices, faces, minNormalY);
    if (!includeActors)
        return;
    mem::vector<ActorInBox> actors;
    GetActorsInBox(region, box, actors);
    for (ActorInBox const& entry : actors) {
        // Marks where this actor's vertices begin, so that the shift below moves them and not the
        // ones collected earlier.
        size_t const first = vertices.size();
        // The box goes in minus the entry's shift and the vertices come back plus it. With a shift
        // of 64 in x, a box centred at 70 is asked for at 6, and a vertex at 5 ends at 69.
        entry.actor->GeometryBusStop(ABBox(box.center - entry.shift, box.half), vertices, faces, minNormalY);
        for (size_t i = first; i < vertices.size(); ++i)
            vertices[i].position += entry.shift;
    }
}

void World::CreatePointDisturbance(WorldVec3 const& position, float radius, float strength, bool terrain,
                                   SplashType splash)
{
    // Grass is disturbed in each level in reach, but once one water reports a ripple the later
    // ones are not asked. A water that returns false leaves the next level its chance.
    bool rippled = false;
    ForLevelsAround(m_loadedRegions, position, radius, [&](Level& level, WorldVec3 const& local) {
        if (TerrainBase* ground = level.GetTerrain()) {
            Vec3 const& p = local.GetRegionPosition();
            ground->CreateGrassDisturbance(p.x, p.y, p.z, radius, strength, terrain);
        }
        if (!rippled && level.GetWater() != nullptr)
            rippled = level.GetWater()->CreateRipple(local, radius, strength, splash);
    });
}

void World::CreateDirectionalDisturbance(WorldVec3 const& position, Vec3 const& direction, float radius, float strength,
                                         bool terrain, SplashType splash)
{
    bool rippled = false;
    ForLevelsAround(m_loadedRegions, position, radius, [&](Level& level, WorldVec3 const& local) {
        if (TerrainBase* ground = level.GetTerrain())
            ground->CreateGrassDisturbance(local.GetRegionPosition(), direction, radius, strength, terrain);
        if (!rippled && level.GetWater() != nullptr)
            rippled = level.GetWater()->CreateRipple(local, radius, strength, splash);
    });
}

void World::CreateDirectionalWind(WorldVec3 const& position, Vec3 const& direction, float radius, float strength,
                                  bool terrain, SplashType splash)
{
    bool rippled = false;
    ForLevelsAround(m_loadedRegions, position, radius, [&](Level& level, WorldVec3 const& local) {
        if (TerrainBase* ground = level.GetTerrain())
            ground->CreateGrassWind(local.GetRegionPosition(), direction, radius, strength, terrain);
        if (!rippled && level.GetWater() != nullptr)
            rippled = level.GetWater()->CreateRipple(local, radius, strength, splash);
    });
}

void World::CreateLineDisturbance(WorldVec3 const& start, WorldVec3 const& end, float strength, SplashType splash)
{
    Vec3 const difference = end - start;
    float const length = Length(difference);
    // Converting a NaN or infinite float to int is undefined, so such a line is dropped before the
    // step count is taken.
    if (!std::isfinite(length))
        return;
    int const steps = static_cast<int>(length);
    if (steps < 1)
        return;
    // Step i lies i units from the start, since the difference is divided by its length. A line of
    // 5.7 units takes 5 steps, at 0 to 4 units, and the end itself gets no point. Each point can
    // make its own ripple.
    for (int i = 0; i < steps; ++i) {
        WorldVec3 point = start;
        // Along the line within the regions it spans, never through a portal.
        point.Translate(difference * (static_cast<float>(i) / length), true);
        CreatePointDisturbance(point, 1.0f, strength, true, splash);
    }
}

void World::PlaceDecal(WorldCoords const& coords, DecalType const* type, uint32_t flags)
{
    Region* const region = coords.GetRegion();
    if (region == nullptr || DetailObjectsOff() || !region->IsLevelLoaded())
        return;
    Level* const level = region->GetLevel(false);
    if (level == nullptr)
        return;
    // Worked on a copy, so the caller's coords stay as they were. The lift follows the frame's own
    // Y axis and not the world's, so a tilted decal is raised off its own plane.
    Coords frame = coords.GetRegionCoords();
    frame.origin += frame.Y * 0.01f;
    level->GetDecalSet().AddDecal(type, frame, flags);
}

void World::PlaceDecalOnGround(WorldCoords const& coords, DecalType const* type, uint32_t flags)
{
    WorldCoords placed = coords;
    if (placed.GetRegion() != nullptr) {
        WorldVec3 origin = placed.GetOrigin();
        // The origin is taken over only when PutOnFloor succeeds; otherwise the decal goes where
        // the caller asked. The axes are not realigned here. A null region is left for PlaceDecal
        // to turn away.
        if (PutOnFloor(origin))
            placed.SetOrigin(origin);
    }
    PlaceDecal(placed, type, flags);
}

void World::ReloadGenerationDependentData()
{
    for (auto const& region : m_regions)
        region->ReloadGenerationDependentData();
}

void World::ValidateSectorLayers()
{
    for (auto const& region : m_regions) {
        // Layers are reached through the level, so a region without a loaded one has nothing to
        // validate.
        if (!region->IsLevelLoaded())
            continue;
        if (Level* level = region->GetLevel(false))
            level->GetSectorLayers().ValidateMapping();
    }
}

} // namespace GAME
