#pragma once

#include "graphics/GraphicsResourceManager.h"

namespace GAME {

class GraphicsCanvas;
class SceneRenderer;

// What graphics makes and drives of the layers above it without naming them:
// the canvas's scene renderer, the resource classes of the mesh and animation
// managers, the frame's update that comes before the display is drawn, and
// the world's data that depends on the render generation. Installed once when
// the library loads, so that it holds with or without an engine; without it a
// canvas has no scene renderer, the two managers load nothing, a frame has no
// such update and a generation change reloads nothing of the world. Install
// before other threads start; read from any thread.
struct GraphicsSceneHooks
{
    // The forward or the deferred renderer of a canvas, owned by it.
    SceneRenderer* (*makeSceneRenderer)(GraphicsCanvas& canvas, bool deferred) = nullptr;
    ResourceFactory createMesh = nullptr;
    ResourceFactory createAnimation = nullptr;
    void (*updateBeforeDisplay)(GraphicsCanvas* canvas) = nullptr;
    // The current world's, if there is one; called between the unloading of
    // the shaders and meshes and that of the textures.
    void (*reloadGenerationDependentData)() = nullptr;
};
void SetGraphicsSceneHooks(GraphicsSceneHooks const& hooks);
GraphicsSceneHooks const& GetGraphicsSceneHooks();

} // namespace GAME
