// The scene layer's part in the graphics engine: the canvas's scene renderer,
// the mesh and animation classes and the noise textures' frame update; and
// the world's, whose terrains reload their bump maps for a new generation.
// Installed when the library loads, as the class list is, so that it holds
// with or without an engine.

#include "engine/EngineAccess.h"
#include "graphics/GraphicsResourceManager.h"
#include "graphics/GraphicsSceneHooks.h"
#include "scene/GraphicsAnim.h"
#include "scene/GraphicsDeferredRenderer.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/GraphicsMesh.h"
#include "scene/GraphicsNoiseGen.h"
#include "world/World.h"

namespace GAME {
namespace {

SceneRenderer* MakeSceneRenderer(GraphicsCanvas& canvas, bool deferred)
{
    return deferred ? new GraphicsDeferredRenderer(canvas) : new GraphicsMTRenderer(canvas);
}

void UpdateNoiseTextures(GraphicsCanvas* canvas)
{
    GraphicsNoiseGen::Get()->Update(canvas);
}

void ReloadGenerationDependentData()
{
    if (World* world = CurrentWorld())
        world->ReloadGenerationDependentData();
}

struct SceneGraphicsRegistration
{
    SceneGraphicsRegistration()
    {
        SetGraphicsSceneHooks({&MakeSceneRenderer, &CreateResourceOf<GraphicsMesh>, &CreateResourceOf<GraphicsAnim>,
                               &UpdateNoiseTextures, &ReloadGenerationDependentData});
    }
} const s_sceneGraphicsRegistration;

} // namespace
} // namespace GAME
