#pragma once

#include "core/Containers.h"

#include <cstdint>

namespace GAME {

class GraphicsCanvas;
class GraphicsMTJob_BuildReflection;
class GraphicsScene;
class Name;
class RenderSurface;
struct LightEntry;
struct RenderableEntry;
struct RenderablePass;
struct Sphere;

// The forward scene renderer. The canvas constructs exactly one (or its
// deferred subclass), owns it and hands it to the host, which draws each
// camera view through it. The canvas writes its two render-target sizes, its
// render mode and its two threading switches; the scene passes are the
// renderer's own. Main thread only.
class GraphicsMTRenderer
{
public:
    explicit GraphicsMTRenderer(GraphicsCanvas& canvas);
    GraphicsMTRenderer(GraphicsMTRenderer const&) = delete;
    GraphicsMTRenderer& operator=(GraphicsMTRenderer const&) = delete;

    // The virtual operations, in their slot order.
    // Make and free the renderer's device targets; each does nothing when
    // the targets already are as asked.
    virtual void CreateRenderTargets();
    virtual void DestroyRenderTargets();
    virtual void ExecutePrepareScene(GraphicsScene& scene, LightEntry const* sun);
    virtual void BuildReflections(GraphicsScene& scene, mem::vector<GraphicsMTJob_BuildReflection*>& jobs,
                                  bool inlineExecution);
    virtual bool ConstructRenderPass(RenderablePass& pass, RenderableEntry const& entry, unsigned passIndex,
                                     Name const& style, int lowestSortOrder, int highestSortOrder, Sphere const* bounds,
                                     LightEntry const* light);
    virtual void RenderFinalScene(GraphicsScene& scene);
    virtual ~GraphicsMTRenderer();
    // Through the first two slots, so that a subclass's targets follow the
    // device too.
    virtual void PreDeviceReset();
    virtual void PostDeviceReset();
    // The device's depth surface.
    virtual RenderSurface* GetDepthBuffer();

    // Stores the directional and point shadow-map sizes, then destroys and
    // creates the render targets.
    void RecreateRenderTargets(unsigned directionalSize, unsigned pointSize);
    unsigned GetDirectionalShadowMapSize() const { return m_directionalShadowMapSize; }
    unsigned GetPointShadowMapSize() const { return m_pointShadowMapSize; }
    bool AreRenderTargetsCreated() const { return m_renderTargetsCreated; }

    // 1 asks the deferred renderer for its deferred path; the forward
    // renderer does not read it.
    int32_t GetRenderMode() const { return m_renderMode; }
    void SetRenderMode(int32_t mode) { m_renderMode = mode; }
    // Prepare jobs go to the worker threads only when both are on.
    void SetMultithreadingAllowed(bool allowed) { m_multithreadingAllowed = allowed; }
    bool IsMultithreadingAllowed() const { return m_multithreadingAllowed; }
    void SetMultithreaded(bool multithreaded) { m_multithreaded = multithreaded; }
    bool IsMultithreaded() const { return m_multithreaded; }

    GraphicsCanvas& GetCanvas() const { return m_canvas; }

protected:
    GraphicsCanvas& m_canvas;
    bool m_renderTargetsCreated = false;

private:
    int32_t m_renderMode = 0;
    bool m_multithreadingAllowed = false;
    bool m_multithreaded = true;
    unsigned m_directionalShadowMapSize = 64;
    unsigned m_pointShadowMapSize = 64;
};

} // namespace GAME
