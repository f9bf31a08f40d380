#include "scene/GraphicsMTRenderer.h"

#include "graphics/GraphicsCanvas.h"
#include "graphics/RenderDevice.h"

namespace GAME {

GraphicsMTRenderer::GraphicsMTRenderer(GraphicsCanvas& canvas) : m_canvas(canvas) {}

GraphicsMTRenderer::~GraphicsMTRenderer() = default;

void GraphicsMTRenderer::CreateRenderTargets()
{
    m_renderTargetsCreated = true;
}

void GraphicsMTRenderer::DestroyRenderTargets()
{
    m_renderTargetsCreated = false;
}

void GraphicsMTRenderer::ExecutePrepareScene(GraphicsScene&, LightEntry const*) {}

void GraphicsMTRenderer::BuildReflections(GraphicsScene&, mem::vector<GraphicsMTJob_BuildReflection*>&, bool) {}

bool GraphicsMTRenderer::ConstructRenderPass(RenderablePass&, RenderableEntry const&, unsigned, Name const&, int, int,
                                             Sphere const*, LightEntry const*)
{
    return false;
}

void GraphicsMTRenderer::RenderFinalScene(GraphicsScene&) {}

void GraphicsMTRenderer::PreDeviceReset()
{
    DestroyRenderTargets();
}

void GraphicsMTRenderer::PostDeviceReset()
{
    CreateRenderTargets();
}

RenderSurface* GraphicsMTRenderer::GetDepthBuffer()
{
    RenderDevice* device = m_canvas.GetRenderDevice();
    return device ? device->GetDepthSurface() : nullptr;
}

void GraphicsMTRenderer::RecreateRenderTargets(unsigned directionalSize, unsigned pointSize)
{
    m_directionalShadowMapSize = directionalSize;
    m_pointShadowMapSize = pointSize;
    DestroyRenderTargets();
    CreateRenderTargets();
}

} // namespace GAME
