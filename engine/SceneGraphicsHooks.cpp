// The scene layer's part in the graphics engine: the canvas's scene renderer,
// the mesh and animation classes and the noise textures' frame update.
// Installed when the library loads, as the class list is, so that it holds
// with or without an engine.

#include "graphics/GraphicsResourceManager.h"
#include "graphics/GraphicsSceneHooks.h"
#include "scene/GraphicsAnim.h"
#include "scene/GraphicsDeferredRenderer.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/GraphicsMesh.h"
#include "scene/GraphicsNoiseGen.h"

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

struct SceneGraphicsRegistration
{
    SceneGraphicsRegistration()
    {
        SetGraphicsSceneHooks({&MakeSceneRenderer, &CreateResourceOf<GraphicsMesh>, &CreateResourceOf<GraphicsAnim>,
                               &UpdateNoiseTextures});
    }
} const s_sceneGraphicsRegistration;

} // namespace
} // namespace GAME
