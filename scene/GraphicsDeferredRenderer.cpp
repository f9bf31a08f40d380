#include "scene/GraphicsDeferredRenderer.h"

namespace GAME {

GraphicsDeferredRenderer::GraphicsDeferredRenderer(GraphicsCanvas& canvas) : GraphicsMTRenderer(canvas) {}

GraphicsDeferredRenderer::~GraphicsDeferredRenderer() = default;

void GraphicsDeferredRenderer::CreateRenderTargets()
{
    GraphicsMTRenderer::CreateRenderTargets();
}

void GraphicsDeferredRenderer::DestroyRenderTargets()
{
    GraphicsMTRenderer::DestroyRenderTargets();
}

void GraphicsDeferredRenderer::ExecutePrepareScene(GraphicsScene& scene, LightEntry const* sun)
{
    GraphicsMTRenderer::ExecutePrepareScene(scene, sun);
}

bool GraphicsDeferredRenderer::ConstructRenderPass(RenderablePass& pass, RenderableEntry const& entry,
                                                   unsigned passIndex, Name const& style, int lowestSortOrder,
                                                   int highestSortOrder, Sphere const* bounds, LightEntry const* light)
{
    return GraphicsMTRenderer::ConstructRenderPass(pass, entry, passIndex, style, lowestSortOrder, highestSortOrder,
                                                   bounds, light);
}

void GraphicsDeferredRenderer::RenderFinalScene(GraphicsScene& scene)
{
    GraphicsMTRenderer::RenderFinalScene(scene);
}

RenderSurface* GraphicsDeferredRenderer::GetDepthBuffer()
{
    return GraphicsMTRenderer::GetDepthBuffer();
}

} // namespace GAME
