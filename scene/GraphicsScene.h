#pragma once

#include "core/ABBox.h"
#include "core/Containers.h"
#include "core/Coords.h"
#include "core/Frustum.h"
#include "core/Mat4.h"
#include "graphics/Camera.h"
#include "graphics/Viewport.h"
#include "scene/GraphicsLight.h"
#include "scene/RenderFlag.h"
#include "scene/RenderablePass.h"

#include <cstdint>
#include <unordered_map>

namespace GAME {

class GraphicsMTRenderer;
class GraphicsRenderable;
class Region;

// One renderable of a scene, with the region it was added for and its bounds
// in scene space.
struct RenderableEntry
{
    GraphicsRenderable const* renderable = nullptr;
    Region* region = nullptr;
    // The region's region-to-scene frame, held in the scene's map.
    Coords const* regionToScene = nullptr;
    ABBox bounds;
};

// One view of a frame: everything drawn for one camera, shadow-casting light
// or reflection, gathered from the regions the view sees. Positions are in
// scene space, the frame of the camera region, into which every other region
// is moved by the difference of the regions' integer offsets. The renderer
// pools and reuses scenes. Written by one thread at a time (the one building
// it); afterwards the renderer's prepare jobs read it and write only the pass
// list.
class GraphicsScene
{
public:
    enum SceneType : int32_t
    {
        SCENE_CAMERA = 0,
        SCENE_SHADOW = 1,
        SCENE_REFLECTION = 2,
    };
    enum State : int32_t
    {
        STATE_RELEASED = 0,
        STATE_READY = 1,
        STATE_RENDERING = 2,
        STATE_RENDERED = 3,
    };

    // Released and empty, with a default camera and an empty frustum.
    explicit GraphicsScene(GraphicsMTRenderer const* renderer);
    virtual ~GraphicsScene() = default;
    GraphicsScene(GraphicsScene const&) = delete;
    GraphicsScene& operator=(GraphicsScene const&) = delete;

    // Back to type 0, released, flags 2047, no renderables, lights or region
    // frames, light groups counted from 0. The renderer stays; the vectors
    // keep their capacity.
    void Release();

    // Copies the four and computes the five matrices from them.
    void SetViewer(Camera const& camera, Region* cameraRegion, Viewport const& viewport, Frustum const& frustum);

    GraphicsMTRenderer const& GetRenderer() const { return *m_renderer; }
    // Null for a scene made without a renderer.
    GraphicsMTRenderer const* FindRenderer() const { return m_renderer; }
    SceneType GetType() const { return m_type; }
    void SetType(SceneType type) { m_type = type; }
    State GetState() const { return m_state; }
    void SetReady() { m_state = STATE_READY; }
    void SetRendering() { m_state = STATE_RENDERING; }
    void SetRendered() { m_state = STATE_RENDERED; }

    Camera const& GetCamera() const { return m_camera; }
    Region* GetCameraRegion() const { return m_cameraRegion; }
    Viewport const& GetViewport() const { return m_viewport; }
    void SetViewport(Viewport const& viewport) { m_viewport = viewport; }
    Frustum const& GetFrustum() const { return m_frustum; }
    void SetFrustum(Frustum const& frustum) { m_frustum = frustum; }

    uint32_t GetRenderFlags() const { return m_renderFlags; }
    void SetRenderFlags(uint32_t flags) { m_renderFlags = flags; }
    // True when any of the bits is set.
    bool IsRenderFlagSet(uint32_t bits) const { return (m_renderFlags & bits) != 0; }

    // Matrices for column vectors (Mat4); "world" is scene space.
    virtual Mat4 const& GetWorldToScreenMatrix() const { return m_worldToScreen; }
    void SetWorldToScreenMatrix(Mat4 const& m) { m_worldToScreen = m; }
    Mat4 const& GetWorldToCameraMatrix() const { return m_worldToCamera; }
    Mat4 const& GetCameraToWorldMatrix() const { return m_cameraToWorld; }
    Mat4 const& GetCameraToScreenMatrix() const { return m_cameraToScreen; }
    Mat4 const& GetScreenToCameraMatrix() const { return m_screenToCamera; }

    // The region must have a frame (AddRegion or AddRegionToScene).
    Coords const& GetRegionToSceneCoords(Region const* region) const;
    // False, with `out` untouched, when the region has no frame.
    bool GetRegionToSceneCoords(Region const* region, Coords& out) const;
    void SetRegionToSceneCoords(Region const* region, Coords const& coords);
    // The stored frame, entered first (identity rotation, the offset
    // difference to `reference`) when the region has none.
    Coords const& EnsureRegionToSceneCoords(Region* region, Region const* reference);
    // Gives the region a frame relative to the camera region and, when
    // asked, has the renderer's scene source add the region's contents.
    void AddRegion(Region* region, bool addContents);

    // The renderable's box carried into scene space by its region's frame;
    // a box that is not finite is logged and left out.
    void AddRenderable(GraphicsRenderable const* renderable, Region* region);
    // A light whose red, green and blue are all at most 0.03 is ignored;
    // `first` puts the copy at the front.
    void AddLight(GraphicsLight const& light, bool first);
    // Counts from 1 after a release.
    unsigned AddLightGroup() { return ++m_lightGroupCounter; }
    // The union of every finite entry box; infinite (min +inf, max -inf)
    // without one.
    void CalculateSceneBounds(Vec3& minimum, Vec3& maximum) const;

    mem::vector<RenderableEntry> const& GetRenderables() const { return m_renderables; }
    mem::vector<GraphicsLight> const& GetLights() const { return m_lights; }
    size_t GetNumRegionFrames() const { return m_regionToScene.size(); }
    mem::vector<RenderablePass>& GetRenderablePasses() { return m_passes; }
    mem::vector<RenderablePass> const& GetRenderablePasses() const { return m_passes; }

private:
    GraphicsMTRenderer const* m_renderer;
    SceneType m_type = SCENE_CAMERA;
    State m_state = STATE_RELEASED;
    mem::vector<RenderableEntry> m_renderables;
    mem::vector<GraphicsLight> m_lights;
    // Node-based, so entries may point at a stored frame while others are
    // added.
    std::unordered_map<Region const*, Coords> m_regionToScene;
    Camera m_camera;
    Region* m_cameraRegion = nullptr;
    Viewport m_viewport;
    Frustum m_frustum;
    Mat4 m_cameraToScreen;
    Mat4 m_screenToCamera;
    Mat4 m_worldToCamera;
    Mat4 m_cameraToWorld;
    Mat4 m_worldToScreen;
    mem::vector<RenderablePass> m_passes;
    uint32_t m_renderFlags = RENDER_FLAG_DEFAULT;
    unsigned m_lightGroupCounter = 0;
};

} // namespace GAME
