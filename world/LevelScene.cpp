#include "engine/EngineAccess.h"
#include "core/WorldFrustum.h"
#include "environment/TerrainBase.h"
#include "environment/Water.h"
#include "scene/GraphicsScene.h"
#include "world/Entity.h"
#include "world/EntityListType.h"
#include "world/GridBase.h"
#include "world/Level.h"

namespace GAME {

namespace {
// A map picture shows its entities after one update of this length.
constexpr int kMinimapSettleMs = 10;
} // namespace

void Level::UpdateMinimapEntities()
{
    mem::vector<Entity*> entities;
    GetEntities(entities, ENTITY_LIST_ALL);
    for (Entity* entity : entities)
        if (entity->IsInWorld() && entity->IncludeInMinimap())
            entity->Update(kMinimapSettleMs);
}

void Level::AddToScene(GraphicsScene& scene, Frustum const& frustum, WorldFrustum const* viewer)
{
    Frustum relativeViewer;
    if (viewer != nullptr)
        viewer->GetRelativeFrustum(m_region, relativeViewer);

    if (m_space != nullptr) {
        // The entities may add attachments of this level while they draw, so
        // the query keeps a list of its own rather than the level's scratch.
        mem::vector<Entity*> found;
        m_space->GetEntitiesInFrustums(found, &frustum, 1, false, false, nullptr);
        FilterFunction<Entity> const* filter = CurrentEntityRenderFilter();
        for (Entity* entity : found) {
            if (filter != nullptr && !(*filter)(entity))
                continue;
            if (viewer != nullptr)
                entity->SetTransparency(relativeViewer);
            entity->AddToScene(scene, &frustum);
        }
    }

    if (m_terrain != nullptr)
        m_terrain->AddToScene(scene, frustum);
    if (m_grid != nullptr)
        m_grid->AddToScene(scene, frustum, viewer != nullptr ? &relativeViewer : nullptr);
    if (m_water != nullptr)
        m_water->AddToScene(scene, frustum);

    m_decalSet.AddToScene(scene, &frustum);
}

void Level::SetGrid(GridBase* grid)
{
    m_grid.reset(grid);
}

void Level::AddReflectionPlanes(GraphicsMTRenderer& renderer, Frustum const& frustum)
{
    if (m_water != nullptr)
        m_water->AddReflectionPlanes(renderer, m_region, frustum);
}

} // namespace GAME
