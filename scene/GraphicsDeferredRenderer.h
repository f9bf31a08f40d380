#pragma once

#include "scene/GraphicsMTRenderer.h"

namespace GAME {

// The deferred-lighting variant of the scene renderer, which the canvas makes
// instead of the forward one while deferred rendering is on. It takes its
// deferred path only while the render mode is 1. Main thread only.
class GraphicsDeferredRenderer : public GraphicsMTRenderer
{
public:
    explicit GraphicsDeferredRenderer(GraphicsCanvas& canvas);

    void CreateRenderTargets() override;
    void DestroyRenderTargets() override;
    void ExecutePrepareScene(GraphicsScene& scene, LightEntry const* sun) override;
    bool ConstructRenderPass(RenderablePass& pass, RenderableEntry const& entry, unsigned passIndex, Name const& style,
                             int lowestSortOrder, int highestSortOrder, Sphere const* bounds,
                             LightEntry const* light) override;
    void RenderFinalScene(GraphicsScene& scene) override;
    ~GraphicsDeferredRenderer() override;
    RenderSurface* GetDepthBuffer() override;
};

} // namespace GAME
