#pragma once

#include "graphics/GraphicsResourceManager.h"

namespace GAME {

class GraphicsCanvas;
class SceneRenderer;

// What graphics makes and drives of the scene layer above it without naming
// it: the canvas's scene renderer, the resource classes of the mesh and
// animation managers, and the frame's update that comes before the display
// is drawn. Installed once when the library loads, so that it holds with or
// without an engine; without it a canvas has no scene renderer, the two
// managers load nothing and a frame has no such update. Install before other
// threads start; read from any thread.
struct GraphicsSceneHooks
{
    // The forward or the deferred renderer of a canvas, owned by it.
    SceneRenderer* (*makeSceneRenderer)(GraphicsCanvas& canvas, bool deferred) = nullptr;
    ResourceFactory createMesh = nullptr;
    ResourceFactory createAnimation = nullptr;
    void (*updateBeforeDisplay)(GraphicsCanvas* canvas) = nullptr;
};
void SetGraphicsSceneHooks(GraphicsSceneHooks const& hooks);
GraphicsSceneHooks const& GetGraphicsSceneHooks();

} // namespace GAME
