/*
 * Adds a region's sky and level to a graphics scene and tells whether the level is underground; a
 * region marked as loading adds at most its sky, and not even that while its level is loading.
 */
#include "effects/Skybox.h"
#include "scene/GraphicsScene.h"
#include "world/Level.h"
#include "world/Region.h"

namespace GAME {

void Region::AddToScene(GraphicsScene& scene, Coords const& frame, Frustum const& frustum, WorldFrustum const* viewer)
{
    (void)frame;
    bool const loading = IsLoadingMarked();
    if (loading && IsLevelLoading())
        return;
    if (m_skybox != nullptr && scene.GetType() == GraphicsScene::SCENE_CAMERA && scene.GetCameraRegion() == this)
        m_skybox->AddToScene(this, scene.GetCamera().GetCoords(), scene);
    if (loading)
        return;
    Level* level = nullptr;
    {
        // The lock covers only the pointer's read; the level is drawn after its release.
        CriticalSectionLock lock(m_lock);
        level = GetLevelPtr();
    }
    if (level != nullptr)
        level->AddToScene(scene, frustum, viewer);
}

bool Region::IsUnderground()
{
    Level* const level = GuaranteedGetLevel(false);
    return level != nullptr && level->IsUnderground();
}

} // namespace GAME
