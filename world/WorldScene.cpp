/*
 * Feeds graphics scenes from the world's regions. Region contents and the underground test go
 * straight to the region, and reflection planes come from a region's level when it has water. The
 * two shadow passes share one path: query the scene's camera region for entities in the light's
 * volume, keep the actors that cast, place their regions in the scene and add them. The caller
 * lends the entity vector, which each pass empties before its query.
 */
#include "world/World.h"

#include "core/ABBox.h"
#include "core/ClassInfo.h"
#include "core/CriticalSection.h"
#include "core/Frustum.h"
#include "core/Sphere.h"
#include "scene/GraphicsMeshInstance.h"
#include "scene/GraphicsScene.h"
#include "world/Actor.h"
#include "world/Level.h"
#include "world/Region.h"

namespace GAME {

namespace {

// Each actor among the entities that `casts` keeps and that has a region
// joins the shadow scene, its region given a frame in the scene first;
// `added` sees the actor with that frame.
template <typename Casts, typename Added>
void AddShadowCasters(GraphicsScene& shadowScene, mem::vector<Entity*> const& entities, Casts casts, Added added)
{
    Region* const cameraRegion = shadowScene.GetCameraRegion();
    for (Entity* entity : entities) {
        Actor* actor = RegistryCast<Actor>(entity);
        if (actor == nullptr || !casts(*actor))
            continue;
        Region* const region = actor->GetRegion();
        if (region == nullptr)
            continue;
        // The actor's region needs its place in the scene, relative to the camera region, before
        // the actor is added; `added` also relies on this frame.
        Coords const frame = shadowScene.EnsureRegionToSceneCoords(region, cameraRegion);
        added(*actor, frame);
        actor->AddToScene(shadowScene, nullptr);
    }
}

} // namespace

void World::AddRegionContents(Region* region, GraphicsScene& scene, Coords const& frame, Frustum const& frustum,
                              WorldFrustum const* viewer)
{
    region->AddToScene(scene, frame, frustum, viewer);
}

bool World::IsRegionUnderground(Region* region)
{
    return region->IsUnderground();
}

void World::AddReflectionPlanes(Region* region, GraphicsMTRenderer& renderer, Frustum const& frustum)
{
    // A region still marked as loading is passed over before its lock is taken.
    if (region->IsLoadingMarked())
        return;
    Level* level = nullptr;
    {
        // The lock covers just the read of the level pointer and is released before the planes are
        // added.
        CriticalSectionLock lock(region->GetLock());
        level = region->GetLevelPtr();
    }
    if (level != nullptr && level->GetWater() != nullptr)
        level->AddReflectionPlanes(renderer, frustum);
}

void World::AddDirectionalShadowCasters(GraphicsScene& shadowScene, Frustum const& volume,
                                        mem::vector<Entity*>& entities, mem::vector<ABBox>& boxes)
{
    // Cleared even when there is no camera region, so entities left from an earlier pass cannot be
    // added again. `boxes` is not cleared: this call appends to what it holds.
    entities.clear();
    if (Region* const cameraRegion = shadowScene.GetCameraRegion())
        cameraRegion->GetEntitiesInFrustum(entities, volume, false, ENTITY_LIST_UPDATED, false);
    auto const casts = [](Actor& actor) {
        Visibility const visibility = actor.GetVisibility();
        return (visibility == VISIBILITY_SELF || visibility == VISIBILITY_ALL) && actor.GetCastsShadows();
    };
    AddShadowCasters(shadowScene, entities, casts, [&boxes](Actor const& actor, Coords const& frame) {
        ABBox const box = actor.GetRegionBoundingBox(false);
        // One box is appended per actor added, in the same order, with its centre moved from the
        // actor's region into the scene's space.
        boxes.push_back(ABBox(frame.TransformPoint(box.center), box.half));
    });
}

void World::AddPointShadowCasters(GraphicsScene& shadowScene, Sphere const& sphere, unsigned lightId,
                                  mem::vector<Entity*>& entities)
{
    entities.clear();
    if (Region* const cameraRegion = shadowScene.GetCameraRegion())
        cameraRegion->GetEntitiesInSphere(entities, sphere, false, ENTITY_LIST_UPDATED);
    auto const casts = [lightId](Actor& actor) {
        GraphicsMeshInstance const* instance = actor.GetMeshInstance();
        // An actor without a mesh instance has no per-light setting to ask, so ShouldCastShadows
        // alone decides for it.
        return (instance == nullptr || instance->GetCastsShadows(lightId)) && actor.ShouldCastShadows();
    };
    AddShadowCasters(shadowScene, entities, casts, [](Actor const&, Coords const&) {});
}

} // namespace GAME
