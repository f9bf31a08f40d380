#pragma once

#include "core/Containers.h"
#include "core/Coords.h"
#include "core/Rect.h"
#include "scene/GraphicsLight.h"

#include <cstdint>

namespace GAME {

class GraphicsCanvas;
class GraphicsMTJob_BuildReflection;
class GraphicsScene;
class Camera;
class GraphicsLight;
class Name;
class Region;
class WorldFrustum;
class RenderSurface;
struct LightEntry;
struct RenderableEntry;
struct RenderablePass;
struct Frustum;
struct Sphere;
struct Viewport;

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

    // ---- Scene building and lights (GraphicsMTRendererScene.cpp) ----
    // Fills a camera-view scene whose viewer is set: the camera region's
    // frame, the regions the engine's world lists in the scene frustum
    // (`connectedOnly` is handed on; the list lands in `regions`), the sun
    // with the sun bit, each region's contents, the weather with its bit;
    // then the scene is ready.
    void BuildScene(bool connectedOnly, WorldFrustum const* worldFrustum, GraphicsScene& scene,
                    mem::vector<Region*>& regions);
    // The scene's region frame of `region`, relative to `relativeTo`: the
    // stored one, or identity at the integer offset difference, entered now.
    Coords AddRegionToScene(Region* region, Region* relativeTo, GraphicsScene& scene);
    // The region's contents with the frustum carried into its frame; in a
    // camera view with reflections and the sun bit, also its water's
    // reflection planes unless the camera region is underground.
    void AddRegionElementsToScene(Region* region, Region* cameraRegion, Frustum const& frustum,
                                  WorldFrustum const* worldFrustum, GraphicsScene& scene);
    // The sun at the front of the scene's lights, from the ambiance
    // manager's outdoor light; none for an underground region. Asking loads
    // the region's level on the calling thread when it has none.
    void AddSceneLight(GraphicsScene& scene, Region* region);
    // Fills the frame light list from the scene's lights (null and nothing
    // done with lighting off) and returns the sun's entry, or null.
    LightEntry const* SetupLights(GraphicsScene& scene);
    // Enters the light unless its screen rectangle is empty; the entry for a
    // directional light, null otherwise.
    LightEntry const* SetupLight(GraphicsLight const& light, unsigned group, GraphicsScene& scene);
    // The pixel rectangle a sphere (grown by 1) covers in the viewport: empty
    // behind the camera, the whole viewport when the eye is near or inside.
    static Rect GetSphereScissorRect(Sphere const& sphere, Camera const& camera, Viewport const& viewport);

    // The settings the scene building and light set-up read.
    void SetLightingEnabled(bool enabled) { m_lightingEnabled = enabled; }
    bool GetLightingEnabled() const { return m_lightingEnabled; }
    void SetLightRigsEnabled(bool enabled) { m_lightRigsEnabled = enabled; }
    bool GetLightRigsEnabled() const { return m_lightRigsEnabled; }
    void SetReflectionsEnabled(bool enabled) { m_reflectionsEnabled = enabled; }
    bool GetReflectionsEnabled() const { return m_reflectionsEnabled; }
    // The frame's light list; entries point into the scenes' light lists.
    mem::vector<LightEntry>& GetLights() { return m_lights; }
    mem::vector<LightEntry> const& GetLights() const { return m_lights; }
    // The shadow target of a light without a shadow map.
    RenderSurface* GetWhiteShadowSurface() const { return m_whiteShadowSurface; }

protected:
    GraphicsCanvas& m_canvas;
    bool m_renderTargetsCreated = false;

private:
    int32_t m_renderMode = 0;
    bool m_multithreadingAllowed = false;
    bool m_multithreaded = true;
    unsigned m_directionalShadowMapSize = 64;
    unsigned m_pointShadowMapSize = 64;
    bool m_lightingEnabled = true;
    bool m_lightRigsEnabled = true;
    bool m_reflectionsEnabled = true;
    mem::vector<LightEntry> m_lights;
    RenderSurface* m_whiteShadowSurface = nullptr;
};

} // namespace GAME
