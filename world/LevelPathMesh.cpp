// The editor's rebuild of a level's navigation blob from the geometry around
// it, and the drawing of what the navigation core made of it.

#include "world/Level.h"

#include "core/ArrayAllocate.h"
#include "core/IntVec3.h"
#include "core/Name.h"
#include "core/Singleton.h"
#include "navigation/NavManager.h"
#include "navigation/NavMeshBuilder.h"
#include "navigation/NavTileBuilder.h"
#include "world/Actor.h"
#include "world/Entity.h"
#include "world/PathMeshBuild.h"
#include "world/Region.h"
#include "world/World.h"

namespace GAME {

namespace {

// Neighbouring ground this close to the region shapes the tiles at its edge.
constexpr float kNeighbourReach = 4.0f;
// A path blocker of this kind is a moving one: it never enters the blob.
constexpr DynamicOccluderType kMovingOccluder = 2;
// Hit boxes that only fade what hides the viewer block nothing.
char const* const kSeeThroughHitBox = "Transparency";
// Obstacle boxes sit this much lower, so that they reach the ground under
// an actor standing on it.
constexpr float kObstacleDrop = 0.5f;

void LoadForBuild(Region& region)
{
    region.LoadLevel(true, false);
    region.PostLoadLevel(false);
}

void AddLevelMesh(NavMeshBuilder& builder, Level* level, PathMeshInputs& inputs)
{
    NavMesh mesh;
    if (level != nullptr && builder.Create(*level, mesh))
        inputs.meshes.push_back(std::move(mesh));
}

void AddBlocker(NavMeshBuilder& builder, Entity& entity, PathMeshInputs& inputs)
{
    if (!entity.IsStatic() || !entity.OccludesPathing() || entity.DynamicPathingOccluder() == kMovingOccluder)
        return;
    if (entity.GetPhysicsMesh() != nullptr) {
        NavMesh mesh;
        if (builder.Create(entity, true, mesh))
            inputs.meshes.push_back(std::move(mesh));
        return;
    }
    Actor* const actor = RegistryCast<Actor>(&entity);
    unsigned const count = entity.GetNumHitBoxes();
    if (actor == nullptr || count == 0)
        return;
    Entity const* const placed = actor->GetParent() != nullptr ? actor->GetParent() : actor;
    Region const* const region = placed->GetRegion();
    Vec3 const offset = region != nullptr ? ToVec3(region->GetOffsetFromWorld()) : Vec3();
    Name const seeThrough = Name::Create(kSeeThroughHitBox);
    for (unsigned i = 0; i < count; ++i) {
        int const index = static_cast<int>(i);
        if (actor->GetHitBoxName(index) == seeThrough)
            continue;
        OBBox box = actor->GetHitBox(index);
        box.center += offset;
        box.center.y -= kObstacleDrop;
        inputs.boxes.push_back(box);
    }
}

void BuildThroughNavigation(PathMeshInputs const& inputs, void*& data, unsigned& size)
{
    mem::vector<NavArea> const noAreas;
    mem::vector<NavPortal> const noPortals;
    Singleton<NavManager>::Get()->CreateNavigationData(inputs.min, inputs.max, inputs.meshes, inputs.boxes, noAreas,
                                                       noPortals, data, size);
}

} // namespace

bool Level::CreatePathMesh()
{
    return CreatePathMesh(BuildThroughNavigation);
}

bool Level::CreatePathMesh(PathMeshBuildStep const& build)
{
    Region* const region = m_region;
    if (region != nullptr)
        LoadForBuild(*region);
    World* const world = region != nullptr ? region->GetWorld() : nullptr;
    ABBox const regionBox = region != nullptr ? region->GetBoundingBox() : GetBoundingBox();

    mem::vector<Region*> around;
    if (world != nullptr) {
        ABBox const reach(regionBox.center, regionBox.half + Vec3(kNeighbourReach, kNeighbourReach, kNeighbourReach));
        world->GetRegionsInBox(around, region, reach);
    }

    PathMeshInputs inputs;
    NavMeshBuilder builder;
    AddLevelMesh(builder, this, inputs);
    mem::vector<Region*> loadedForBuild;
    for (Region* other : around) {
        if (other == region)
            continue;
        bool const wasReady = other->IsLevelLoaded();
        LoadForBuild(*other);
        AddLevelMesh(builder, other->GetLevel(false), inputs);
        if (!wasReady)
            loadedForBuild.push_back(other);
    }

    mem::vector<Entity*> entities;
    if (world != nullptr)
        world->GetEntitiesInBox(entities, regionBox, region, true, false, ENTITY_LIST_ALL);
    else
        GetEntitiesInBox(entities, regionBox, false, ENTITY_LIST_ALL);
    for (Entity* entity : entities)
        if (entity != nullptr)
            AddBlocker(builder, *entity, inputs);

    for (Region* other : loadedForBuild)
        other->UnloadLevel(true, false);

    // The core drops what it made of the old blob before the blob goes.
    if (m_navigationData) {
        if (region != nullptr && region->GetLevelPtr() == this)
            Singleton<NavManager>::Get()->RemoveData(region);
        m_navigationData.reset();
        m_navigationDataSize = 0;
    }

    ABBox const bounds = GetBoundingBox();
    Vec3 const offset = region != nullptr ? ToVec3(region->GetOffsetFromWorld()) : Vec3();
    inputs.min = bounds.GetMin() + offset;
    inputs.max = bounds.GetMax() + offset;
    void* data = nullptr;
    unsigned size = 0;
    build(inputs, data, size);
    if (data != nullptr && size > 0)
        SetNavigationData(static_cast<uint8_t const*>(data), size);
    ArrayRelease(data);

    if (m_navigationData && region != nullptr && region->GetLevelPtr() == this)
        Singleton<NavManager>::Get()->AddData(region);
    return true;
}

void Level::RenderPathMeshes(GraphicsPrimitiveDrawer& /*drawer*/, Coords const& /*frame*/)
{
    Singleton<NavManager>::Get()->DebugRender(m_region);
}

} // namespace GAME
